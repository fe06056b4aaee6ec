# The ZIP reader's sources and libraries, shared by the main build and the separate fuzzing build.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VARN_ZIP_CODECS REQUIRED IMPORTED_TARGET GLOBAL libisal liblzma libzstd)
find_package(BZip2 REQUIRED)

set(VARN_ZIP_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/bzip2_blocks.cpp
    ${CMAKE_CURRENT_LIST_DIR}/bzip2_decoder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/central_directory.cpp
    ${CMAKE_CURRENT_LIST_DIR}/crc32.cpp
    ${CMAKE_CURRENT_LIST_DIR}/end_record.cpp
    ${CMAKE_CURRENT_LIST_DIR}/entry_decoder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/entry_name.cpp
    ${CMAKE_CURRENT_LIST_DIR}/entry_path.cpp
    ${CMAKE_CURRENT_LIST_DIR}/extra_fields.cpp
    ${CMAKE_CURRENT_LIST_DIR}/extraction_plan.cpp
    ${CMAKE_CURRENT_LIST_DIR}/huffman_table.cpp
    ${CMAKE_CURRENT_LIST_DIR}/inflate_decoder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/inflater.cpp
    ${CMAKE_CURRENT_LIST_DIR}/lzma_decoders.cpp
    ${CMAKE_CURRENT_LIST_DIR}/output_tree.cpp
    ${CMAKE_CURRENT_LIST_DIR}/parallel_jobs.cpp
    ${CMAKE_CURRENT_LIST_DIR}/zip_archive.cpp
    ${CMAKE_CURRENT_LIST_DIR}/zstd_decoder.cpp
)

# A static library `name` of the reader; `source_root` is the folder that holds zip/ and app/.
function(varn_add_zip_library name source_root)
    add_library(${name} STATIC ${VARN_ZIP_SOURCES})
    target_include_directories(${name} PUBLIC ${source_root})
    find_package(Threads REQUIRED)
    target_link_libraries(${name} PUBLIC PkgConfig::VARN_ZIP_CODECS BZip2::BZip2 Threads::Threads)
endfunction()
