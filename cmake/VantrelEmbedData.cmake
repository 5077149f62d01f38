# vantrel_embed_data(<target> <function> <files>...)
#
# Embeds data files (template data and their manifest) into a library: generates
# a source that defines `std::span<const EmbeddedDataFile> <function>()`, one
# entry per file (its file name and its bytes), and adds it to <target>. The
# source is regenerated whenever a file changes, so data never become literals
# in hand-written sources.
set(VANTREL_EMBED_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/VantrelEmbedDataScript.cmake")

function(vantrel_embed_data target function)
  set(files ${ARGN})
  set(output "${CMAKE_CURRENT_BINARY_DIR}/${function}.cpp")
  add_custom_command(
    OUTPUT "${output}"
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${output} -DFUNCTION=${function} "-DFILES=${files}"
            -P "${VANTREL_EMBED_SCRIPT}"
    DEPENDS ${files} "${VANTREL_EMBED_SCRIPT}"
    COMMENT "Embedding data files for ${function}"
    VERBATIM)
  target_sources(${target} PRIVATE "${output}")
endfunction()
