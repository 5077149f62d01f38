# Third-party libraries, all from Debian packages (see scripts/setup.sh).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
find_package(ZLIB REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n)
pkg_check_modules(UUID REQUIRED IMPORTED_TARGET uuid)
# Plug-in bundles' Info.plist files, XML or binary.
pkg_check_modules(PLIST REQUIRED IMPORTED_TARGET libplist-2.0)
# The engine program's heap; linked into the engine only (VantrelEngine/EngineHeap.cpp).
pkg_check_modules(JEMALLOC REQUIRED IMPORTED_TARGET jemalloc)
# The benchmarks share the engine's test support, which reports through GoogleTest.
if(VANTREL_BUILD_TESTS OR VANTREL_BUILD_BENCHMARKS)
  find_package(GTest REQUIRED)
endif()
if(VANTREL_BUILD_BENCHMARKS)
  find_package(benchmark QUIET)
endif()
