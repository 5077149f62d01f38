include_guard(GLOBAL)

# vantrel_module(<Name> [DEPS <targets>...] [TEST_DEPS <targets>...])
#
# Declares the library of the current module folder as Vantrel::<Name> (target
# Vantrel<Name>; a module may also be a sub-folder, as the Core libraries are):
#   *.cpp and detail/*.cpp           -> the library (headers included as "<Folder>/X.h")
#   testsupport/*.cpp                -> Vantrel::<Name>TestSupport, shared by test programs
#   tests/*.cpp                      -> Vantrel<Name>Tests, each test case registered with CTest
#   benchmarks/*.cpp                 -> one program per file, only with VANTREL_BUILD_BENCHMARKS
#   fuzz/*.cpp                       -> fuzzers, built by the folder's own script
#
# A module sees only the headers of the modules it declares: with
# VANTREL_MODULE_INCLUDE_FOLDERS its include folder in the build tree
# (vantrel_include_folder) holds one link, to its own source folder, and
# reaches its dependents through its PUBLIC dependencies. Tests,
# test support and benchmarks see their module and TEST_DEPS. Each folder's
# view is also written to VantrelModuleGraph.txt in the build folder, which
# scripts/check-boundaries.py compares with every file's includes, and each
# module's DEPS to VantrelModuleDeps.txt, which it compares with the developer page (DEVELOPING.md).
# The test programs' own sources are compiled with VANTREL_TEST_OPTIMIZATION
# (default -Og): at the build type's -O3 most of a test file's compile time goes
# into optimizing the code the test macros expand to, which runs once; the
# libraries they test keep the build type's optimization.
set(VANTREL_TEST_OPTIMIZATION "-Og" CACHE STRING
  "Optimization flag of the test programs' own sources (empty: the build type's)")
function(vantrel_test_program target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-missing-field-initializers ${VANTREL_TEST_OPTIMIZATION})
endfunction()

function(vantrel_module name)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS" ${ARGN})
  set(target Vantrel${name})
  set(folder ${target})
  file(RELATIVE_PATH scope "${PROJECT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")

  file(GLOB sources CONFIGURE_DEPENDS
    "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp"
    "${CMAKE_CURRENT_SOURCE_DIR}/detail/*.cpp")
  if(sources)
    add_library(${target} STATIC ${sources})
    vantrel_include_folder(${target} "${scope}" PUBLIC)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-missing-field-initializers)
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  else()
    add_library(${target} INTERFACE)
    vantrel_include_folder(${target} "${scope}" INTERFACE)
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
  add_library(Vantrel::${name} ALIAS ${target})
  vantrel_scope("${scope}" TARGET ${target})
  set(declared "")
  foreach(dep IN LISTS ARG_DEPS)
    if(dep MATCHES "^Vantrel::(.+)$")
      list(APPEND declared "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  set_property(GLOBAL APPEND PROPERTY VANTREL_MODULES "${name}")
  set_property(GLOBAL PROPERTY VANTREL_MODULE_FOLDER_${name} "${scope}")
  set_property(GLOBAL PROPERTY VANTREL_MODULE_DEPS_${name} "${declared}")

  set(support_target "")
  file(GLOB support_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/testsupport/*.cpp")
  if(support_sources AND (VANTREL_BUILD_TESTS OR VANTREL_BUILD_BENCHMARKS))
    set(support_target ${folder}TestSupport)
    add_library(${support_target} STATIC ${support_sources})
    add_library(Vantrel::${name}TestSupport ALIAS ${support_target})
    target_compile_options(${support_target} PRIVATE -Wall -Wextra -Wno-missing-field-initializers)
    target_link_libraries(${support_target} PUBLIC ${target} ${ARG_TEST_DEPS})
    vantrel_scope("${scope}/testsupport" TARGET ${support_target})
  endif()

  file(GLOB test_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp")
  if(test_sources AND VANTREL_BUILD_TESTS)
    set(test_target ${folder}Tests)
    add_executable(${test_target} ${test_sources})
    vantrel_test_program(${test_target})
    target_compile_definitions(${test_target} PRIVATE
      VANTREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
      VANTREL_SHARED_DIR="${PROJECT_SOURCE_DIR}/../shared"
      VANTREL_BINARY_DIR="${PROJECT_BINARY_DIR}")
    target_link_libraries(${test_target} PRIVATE ${target} ${support_target} ${ARG_TEST_DEPS}
      GTest::gmock GTest::gtest GTest::gmock_main)
    vantrel_scope("${scope}/tests" TARGET ${test_target})
    # Each case is its own CTest test, so `ctest --parallel` spreads them over the cores.
    gtest_discover_tests(${test_target}
      WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60)
  endif()

  # Benchmarks and fuzzers (built by their own scripts) see what the tests see,
  # whether they are built or not, so their includes are checked in every build.
  file(GLOB bench_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/benchmarks/*.cpp")
  file(GLOB fuzz_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/fuzz/*.cpp")
  if(bench_sources)
    vantrel_scope("${scope}/benchmarks" SEES ${target} ${support_target} ${ARG_TEST_DEPS})
  endif()
  if(fuzz_sources)
    vantrel_scope("${scope}/fuzz" SEES ${target} ${support_target} ${ARG_TEST_DEPS})
  endif()
  if(bench_sources AND VANTREL_BUILD_BENCHMARKS)
    foreach(bench IN LISTS bench_sources)
      get_filename_component(bench_name "${bench}" NAME_WE)
      add_executable(${bench_name} ${bench})
      target_compile_options(${bench_name} PRIVATE -Wall -Wextra -Wno-missing-field-initializers)
      target_link_libraries(${bench_name} PRIVATE ${target} ${support_target} ${ARG_TEST_DEPS})
    endforeach()
  endif()
endfunction()

# vantrel_include_folder(<target> <folder> <PUBLIC|INTERFACE|PRIVATE>)
#
# Gives the target an include folder of its own in the build tree that holds
# one link, <folder> (relative to the repository root) to the source folder, so
# "<folder>/X.h" resolves and no other module's headers do. Without
# VANTREL_MODULE_INCLUDE_FOLDERS the repository root is the include folder, as
# before; scripts/check-boundaries.py enforces the same rule either way.
option(VANTREL_MODULE_INCLUDE_FOLDERS "Give each module an include folder that shows only what it declares" ON)
function(vantrel_include_folder target folder visibility)
  if(NOT VANTREL_MODULE_INCLUDE_FOLDERS)
    target_include_directories(${target} ${visibility} "${PROJECT_SOURCE_DIR}")
    return()
  endif()
  set(root "${PROJECT_BINARY_DIR}/vantrel-include/${target}")
  set(link "${root}/${folder}")
  set(source "${PROJECT_SOURCE_DIR}/${folder}")
  get_filename_component(parent "${link}" DIRECTORY)
  file(MAKE_DIRECTORY "${parent}")
  set(current "")
  if(IS_SYMLINK "${link}")
    file(READ_SYMLINK "${link}" current)
  endif()
  if(NOT current STREQUAL source)
    file(REMOVE "${link}")
    file(CREATE_LINK "${source}" "${link}" SYMBOLIC)
  endif()
  target_include_directories(${target} ${visibility} "${root}")
endfunction()

# vantrel_scope(<folder> [TARGET <target>] [SEES <targets>...])
#
# Records which modules the files of <folder> (relative to the repository root;
# sub-folders that are scopes of their own excepted) may include: the target's
# own view (its folder and everything it links, PUBLIC or PRIVATE), and what a
# program linking the SEES targets would see. A target given with TARGET also
# lends its folder to every view that reaches it.
function(vantrel_scope folder)
  cmake_parse_arguments(ARG "" "TARGET" "SEES" ${ARGN})
  set_property(GLOBAL APPEND PROPERTY VANTREL_SCOPES "${folder}")
  string(MAKE_C_IDENTIFIER "${folder}" key)
  if(ARG_TARGET)
    set_property(TARGET ${ARG_TARGET} PROPERTY VANTREL_SCOPE "${folder}")
    set_property(GLOBAL APPEND PROPERTY VANTREL_SCOPE_TARGETS_${key} ${ARG_TARGET})
  endif()
  set_property(GLOBAL APPEND PROPERTY VANTREL_SCOPE_SEES_${key} ${ARG_SEES})
endfunction()

# The folders a target's sources see: its own view when `own` is set (what it
# links), else the view of a target linking it (what it passes on).
function(_vantrel_visible_folders out start own)
  set(pending ${start})
  set(seen "")
  set(folders "")
  set(first ${own})
  list(LENGTH pending left)
  while(left GREATER 0)
    list(POP_FRONT pending item)
    list(LENGTH pending left)
    if(item MATCHES "^\\$<TARGET_NAME_IF_EXISTS:(.+)>$")
      set(item "${CMAKE_MATCH_1}")
    endif()
    if(NOT TARGET "${item}")
      set(first FALSE)
      continue()
    endif()
    get_target_property(aliased "${item}" ALIASED_TARGET)
    if(aliased)
      set(item ${aliased})
    endif()
    if(item IN_LIST seen)
      set(first FALSE)
      continue()
    endif()
    list(APPEND seen ${item})
    get_target_property(folder ${item} VANTREL_SCOPE)
    if(folder)
      list(APPEND folders "${folder}")
    endif()
    get_target_property(type ${item} TYPE)
    if(first AND NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(deps ${item} LINK_LIBRARIES)
    else()
      get_target_property(deps ${item} INTERFACE_LINK_LIBRARIES)
    endif()
    set(first FALSE)
    if(NOT deps)
      set(deps "")
    endif()
    foreach(dep IN LISTS deps)
      # A PRIVATE dependency of a library is linked, not seen, by its dependents.
      if(NOT dep MATCHES "^\\$<LINK_ONLY:")
        list(APPEND pending "${dep}")
      endif()
    endforeach()
    list(LENGTH pending left)
  endwhile()
  set(${out} ${folders} PARENT_SCOPE)
endfunction()

# Writes VantrelModuleGraph.txt once every module is declared: one line per
# folder, the folder, a colon, then the folders its files may include.
function(_vantrel_write_module_graph)
  get_property(scopes GLOBAL PROPERTY VANTREL_SCOPES)
  list(REMOVE_DUPLICATES scopes)
  set(text "# Each folder of the repository, then the folders its files may include (written by cmake/VantrelModule.cmake).\n")
  foreach(folder IN LISTS scopes)
    string(MAKE_C_IDENTIFIER "${folder}" key)
    set(visible "${folder}")
    get_property(targets GLOBAL PROPERTY VANTREL_SCOPE_TARGETS_${key})
    foreach(target IN LISTS targets)
      _vantrel_visible_folders(folders ${target} TRUE)
      list(APPEND visible ${folders})
    endforeach()
    get_property(sees GLOBAL PROPERTY VANTREL_SCOPE_SEES_${key})
    foreach(item IN LISTS sees)
      _vantrel_visible_folders(folders ${item} FALSE)
      list(APPEND visible ${folders})
    endforeach()
    list(REMOVE_DUPLICATES visible)
    list(JOIN visible " " line)
    string(APPEND text "${folder}: ${line}\n")
  endforeach()
  file(CONFIGURE OUTPUT "${PROJECT_BINARY_DIR}/VantrelModuleGraph.txt" CONTENT "${text}" @ONLY)

  # The modules as declared, for the developer page's Layout: name, folder, a colon, its DEPS.
  get_property(modules GLOBAL PROPERTY VANTREL_MODULES)
  set(text "# Each module, its folder, then the modules it declares in DEPS (written by cmake/VantrelModule.cmake).\n")
  foreach(name IN LISTS modules)
    get_property(folder GLOBAL PROPERTY VANTREL_MODULE_FOLDER_${name})
    get_property(declared GLOBAL PROPERTY VANTREL_MODULE_DEPS_${name})
    list(JOIN declared " " line)
    string(APPEND text "${name} ${folder}: ${line}\n")
  endforeach()
  file(CONFIGURE OUTPUT "${PROJECT_BINARY_DIR}/VantrelModuleDeps.txt" CONTENT "${text}" @ONLY)
endfunction()

cmake_language(DEFER DIRECTORY "${PROJECT_SOURCE_DIR}" CALL _vantrel_write_module_graph)
