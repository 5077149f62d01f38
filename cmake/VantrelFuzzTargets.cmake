# One libFuzzer program per <module>/fuzz/<Name>Fuzzer.cpp (also in the Core's
# sub-folders), built only with VANTREL_BUILD_FUZZERS (scripts/fuzz.sh sets it,
# with clang and the sanitizers). A fuzzer links its module's library, what its
# module's tests see, and the other .cpp files of its fuzz folder (mutators,
# shared helpers); a <Name>SeedWriter.cpp there becomes a program of its own
# that writes seeds.
#
# A new fuzz target needs only its file: <Name>Fuzzer.cpp in the fuzz folder of
# the module it exercises, with, beside it, <Name>Fuzzer.seeds (one glob a line,
# relative to the shared folder, or "writer <Name>SeedWriter [argument]") and optionally
# <Name>Fuzzer.options (libFuzzer arguments, e.g. -max_len=65536).
file(GLOB vantrel_fuzzers CONFIGURE_DEPENDS
  "${PROJECT_SOURCE_DIR}/Vantrel*/fuzz/*Fuzzer.cpp"
  "${PROJECT_SOURCE_DIR}/Vantrel*/*/fuzz/*Fuzzer.cpp")
file(GLOB vantrel_seed_writers CONFIGURE_DEPENDS
  "${PROJECT_SOURCE_DIR}/Vantrel*/fuzz/*SeedWriter.cpp"
  "${PROJECT_SOURCE_DIR}/Vantrel*/*/fuzz/*SeedWriter.cpp")

# The library target of the module folder that holds a fuzz folder:
# VantrelCore/Codec/fuzz -> VantrelCoreCodec.
function(vantrel_fuzz_module_target fuzz_file out)
  get_filename_component(fuzz_dir "${fuzz_file}" DIRECTORY)
  get_filename_component(module_dir "${fuzz_dir}" DIRECTORY)
  file(RELATIVE_PATH module_path "${PROJECT_SOURCE_DIR}" "${module_dir}")
  string(REPLACE "/" "" module_target "${module_path}")
  set(${out} ${module_target} PARENT_SCOPE)
endfunction()

set(VANTREL_FUZZ_PROGRAMS "")
foreach(program IN LISTS vantrel_fuzzers vantrel_seed_writers)
  get_filename_component(name "${program}" NAME_WE)
  get_filename_component(fuzz_dir "${program}" DIRECTORY)
  vantrel_fuzz_module_target("${program}" module_target)
  # A folder that is no library (the engine's) declares what its fuzz folder
  # sees with vantrel_scope(<folder>/fuzz SEES ...) instead.
  file(RELATIVE_PATH fuzz_scope "${PROJECT_SOURCE_DIR}" "${fuzz_dir}")
  string(MAKE_C_IDENTIFIER "${fuzz_scope}" fuzz_key)
  get_property(seen GLOBAL PROPERTY VANTREL_SCOPE_SEES_${fuzz_key})
  if(NOT TARGET ${module_target})
    if(NOT seen)
      message(FATAL_ERROR "${program}: no library ${module_target} for its module, and no scope of what its folder sees")
    endif()
    set(module_target "")
  endif()
  set(helpers "")
  if(name MATCHES "Fuzzer$")
    file(GLOB helpers "${fuzz_dir}/*.cpp")
    list(FILTER helpers EXCLUDE REGEX "(Fuzzer|SeedWriter)\\.cpp$")
  endif()
  add_executable(${name} "${program}" ${helpers})
  # The fixtures beside the checkout, for the fuzzers that harvest from them.
  target_compile_definitions(${name} PRIVATE VANTREL_SHARED_DIR="${PROJECT_SOURCE_DIR}/../shared")
  target_link_libraries(${name} PRIVATE ${module_target})
  # What the fuzz folder may include (the module, its test support and the
  # modules its tests use), as cmake/VantrelModule.cmake records it.
  foreach(library IN LISTS seen)
    if(TARGET ${library})
      target_link_libraries(${name} PRIVATE ${library})
    endif()
  endforeach()
  if(name MATCHES "Fuzzer$")
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  endif()
  list(APPEND VANTREL_FUZZ_PROGRAMS ${name})
endforeach()
add_custom_target(VantrelFuzzers DEPENDS ${VANTREL_FUZZ_PROGRAMS})
