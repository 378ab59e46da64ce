// The program's late parts: a module beside it that holds what only engine requests and calls
// need (curl, GStreamer and the libraries they pull in), so the first window is drawn without
// loading them. Each part is a function looked up by name; the program opens the module after its
// first frame, or at the first use of a part if that comes sooner.
#pragma once

namespace talvenne::platform {

// The part's address. The first call opens the module (calls meanwhile wait for it); a module
// that cannot be opened, or lacks the part, ends the program with the loader's words: nothing can
// work without it.
void* late_part(const char* name);

// The part as the function it is: `Function` is the pointer type of its declaration, so both
// sides take the signature from the one header.
template <class Function>
Function late_function(const char* name) {
  return reinterpret_cast<Function>(late_part(name));
}

}  // namespace talvenne::platform
