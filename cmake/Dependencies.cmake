# Every library the program and its tests use, found once here so modules only link targets.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Quick QuickControls2 Qml Widgets Svg Network Test QuickTest)
qt_standard_project_setup()
# Qt's setup asks for an install search path of $ORIGIN:$ORIGIN/../lib, which CMake pads in the
# build tree with empty entries, and the loader reads an empty entry as the working folder. The
# program ships no library of its own: no search path at all.
set(CMAKE_INSTALL_RPATH "")

find_package(Boost 1.81 REQUIRED CONFIG COMPONENTS system)
find_package(CURL REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(spdlog REQUIRED)
find_package(fmt REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(Protobuf REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc)

pkg_check_modules(BOTAN REQUIRED IMPORTED_TARGET botan-2)
pkg_check_modules(GST REQUIRED IMPORTED_TARGET
  gstreamer-1.0>=1.22 gstreamer-base-1.0 gstreamer-app-1.0 gstreamer-audio-1.0
  gstreamer-sdp-1.0 gstreamer-webrtc-1.0)
# The ICE agent inside webrtcbin, reached for what webrtcbin does not expose.
pkg_check_modules(NICE REQUIRED IMPORTED_TARGET nice)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)

if(TALVENNE_TESTS)
  find_package(GTest REQUIRED)
endif()
if(TALVENNE_BENCH)
  find_package(benchmark REQUIRED)
endif()
