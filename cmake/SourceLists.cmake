# Source lists that a second project builds as well: the fuzz targets (tests/unit/records/fuzz) are a
# project of their own, built with clang, and compile the readers from these same lists.
# Names are relative to the library's folder under src/.
set(TALVENNE_RECORDS_SOURCES
  json_events.cpp
  record_reader.cpp
  records.cpp
  signal.cpp
  timestamp.cpp)
# What the records need of the base library: the error value only (no logging, no clock).
set(TALVENNE_BASE_ERROR_SOURCES error.cpp)
