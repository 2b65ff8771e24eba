# Compiling for WebAssembly (wasm32-wasi, WASI preview 1) with Debian's clang
# and its wasm32 C and C++ libraries (packages wasi-libc,
# libc++-14-dev-wasm32, libc++abi-14-dev-wasm32, libclang-rt-14-dev-wasm32,
# lld-14, and llvm-14 for its archiver):
#   cmake -S . -B build-web -DCMAKE_TOOLCHAIN_FILE=cmake/wasm32-wasi.cmake
# The result is a plain WASI command module; web/ turns it into the site.
set(CMAKE_SYSTEM_NAME Generic)  # CMake knows no WASI platform of its own
set(CMAKE_SYSTEM_PROCESSOR wasm32)

set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET wasm32-wasi)
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)
# LLVM's archiver: GNU ar would leave the library's archive without the
# index of WebAssembly symbols that the linker needs.
find_program(CMAKE_AR NAMES llvm-ar-14 llvm-ar REQUIRED)
find_program(CMAKE_RANLIB NAMES llvm-ranlib-14 llvm-ranlib REQUIRED)

# The program throws nothing, and the wasm32 C++ library is built without
# exceptions. (How the module is made small: the root CMakeLists.txt.)
set(CMAKE_CXX_FLAGS_INIT "-fno-exceptions")
