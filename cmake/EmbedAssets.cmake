# Compiles a folder of files into the program as Brotli streams with their paths and types.
add_executable(tavrix_embed_tool "${CMAKE_SOURCE_DIR}/cmake/embed_assets.cpp")
target_compile_features(tavrix_embed_tool PRIVATE cxx_std_23)
target_link_libraries(tavrix_embed_tool PRIVATE PkgConfig::BROTLI)

# tavrix_embed_assets(<out-source-var> <symbol> <folder> [DEPENDS files...])
function(tavrix_embed_assets out_var symbol folder)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  file(GLOB_RECURSE _files CONFIGURE_DEPENDS "${folder}/*")
  set(_out "${CMAKE_BINARY_DIR}/generated/assets_${symbol}.cpp")
  add_custom_command(
    OUTPUT "${_out}"
    COMMAND tavrix_embed_tool "${_out}" "${symbol}" "${folder}"
    DEPENDS tavrix_embed_tool ${_files} ${ARG_DEPENDS}
    COMMENT "Embedding ${folder} as ${symbol}"
    VERBATIM)
  set(${out_var} "${_out}" PARENT_SCOPE)
endfunction()
