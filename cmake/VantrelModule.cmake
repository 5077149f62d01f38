# vantrel_module(<Name> [DEPS <targets>...] [TEST_DEPS <targets>...])
#
# Declares the library of the current module folder as Vantrel::<Name> (target
# Vantrel<Name>; a module may also be a sub-folder, as the Core libraries are):
#   *.cpp and detail/*.cpp           -> the library (headers included as "<Folder>/X.h")
#   testsupport/*.cpp                -> Vantrel::<Name>TestSupport, shared by test programs
#   tests/*.cpp                      -> Vantrel<Name>Tests, each test case registered with CTest
#   benchmarks/*.cpp                 -> one program per file, only with VANTREL_BUILD_BENCHMARKS
function(vantrel_module name)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS" ${ARGN})
  set(target Vantrel${name})
  set(folder ${target})

  file(GLOB sources CONFIGURE_DEPENDS
    "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp"
    "${CMAKE_CURRENT_SOURCE_DIR}/detail/*.cpp")
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}")
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-missing-field-initializers)
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE "${PROJECT_SOURCE_DIR}")
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
  add_library(Vantrel::${name} ALIAS ${target})

  set(support_target "")
  file(GLOB support_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/testsupport/*.cpp")
  if(support_sources AND (VANTREL_BUILD_TESTS OR VANTREL_BUILD_BENCHMARKS))
    set(support_target ${folder}TestSupport)
    add_library(${support_target} STATIC ${support_sources})
    add_library(Vantrel::${name}TestSupport ALIAS ${support_target})
    target_compile_options(${support_target} PRIVATE -Wall -Wextra -Wno-missing-field-initializers)
    target_link_libraries(${support_target} PUBLIC ${target} ${ARG_TEST_DEPS})
  endif()

  file(GLOB test_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp")
  if(test_sources AND VANTREL_BUILD_TESTS)
    set(test_target ${folder}Tests)
    add_executable(${test_target} ${test_sources})
    target_compile_options(${test_target} PRIVATE -Wall -Wextra -Wno-missing-field-initializers)
    target_compile_definitions(${test_target} PRIVATE
      VANTREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
      VANTREL_SHARED_DIR="${PROJECT_SOURCE_DIR}/../shared"
      VANTREL_BINARY_DIR="${PROJECT_BINARY_DIR}")
    target_link_libraries(${test_target} PRIVATE ${target} ${support_target} ${ARG_TEST_DEPS}
      GTest::gmock GTest::gtest GTest::gmock_main)
    # Each case is its own CTest test, so `ctest --parallel` spreads them over the cores.
    gtest_discover_tests(${test_target}
      WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60)
  endif()

  file(GLOB bench_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/benchmarks/*.cpp")
  if(bench_sources AND VANTREL_BUILD_BENCHMARKS)
    foreach(bench IN LISTS bench_sources)
      get_filename_component(bench_name "${bench}" NAME_WE)
      add_executable(${bench_name} ${bench})
      target_compile_options(${bench_name} PRIVATE -Wall -Wextra -Wno-missing-field-initializers)
      target_link_libraries(${bench_name} PRIVATE ${target} ${support_target} ${ARG_TEST_DEPS})
    endforeach()
  endif()
endfunction()
