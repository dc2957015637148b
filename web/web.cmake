# The page: the core library and a thin glue compiled to WebAssembly by
# emscripten, emitted as one script with the WebAssembly embedded
# (SINGLE_FILE), and put with the page's own files into build-web/xm2tarv.html.
# Linking straight to .html would run emscripten's HTML minifier, which fails
# on Debian's build; the page is put together by make_page.cmake instead.
# The tape and the snapshot too: the player, assembled by pasmo as for xm2tarv-tap.
if(NOT XM2TARV_PASMO)
  message(FATAL_ERROR "The page carries the Spectrum player: install the assembler pasmo (Debian: pasmo)")
endif()
include(cmake/player.cmake)
# And the music disk, its menu assembled as for xm2tarv-tap --menu.
include(cmake/menu.cmake)
add_executable(xm2tarv_web web/glue.cpp web/glue_preview.cpp web/glue_files.cpp ${xm2tarv_engine_sources} ${player_image} ${xm2tarv_disk_sources} ${menu_image})
target_link_libraries(xm2tarv_web PRIVATE xm2tarv_core xm2tarv_warnings)
set_target_properties(xm2tarv_web PROPERTIES SUFFIX ".js")
target_link_options(xm2tarv_web PRIVATE
  -sSINGLE_FILE=1
  -sMODULARIZE=1
  -sEXPORT_NAME=createXm2tarv
  -sENVIRONMENT=worker
  -sALLOW_MEMORY_GROWTH=1
  # The module is made from the bytes inside the page at once: no fetch of a
  # data: URL, which the page's own policy refuses.
  -sWASM_ASYNC_COMPILATION=0
  -sFILESYSTEM=0
  # The glue's calls are exported where they are written (EMSCRIPTEN_KEEPALIVE); the heap's two here.
  "-sEXPORTED_FUNCTIONS=[_malloc,_free]"
  "-sEXPORTED_RUNTIME_METHODS=[UTF8ToString,stringToUTF8,lengthBytesUTF8]")

# The page's script by job, in the order it runs: each file defines what the
# next ones use, and page.js, last, puts the page together.
set(xm2tarv_page_scripts page_downloads.js page_player.js page_score.js page_picture.js page_loop.js
    page_picture_use.js page_tape.js page_files.js page_lists.js page_song.js page_worker.js page_disk.js page_input.js page.js)
list(TRANSFORM xm2tarv_page_scripts PREPEND web/ OUTPUT_VARIABLE xm2tarv_page_script_files)
string(REPLACE ";" "," xm2tarv_page_scripts "${xm2tarv_page_scripts}")
set(xm2tarv_page ${CMAKE_CURRENT_BINARY_DIR}/xm2tarv.html)
add_custom_command(OUTPUT ${xm2tarv_page}
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_CURRENT_SOURCE_DIR}/web
          -DMODULE_JS=$<TARGET_FILE:xm2tarv_web> -DSCRIPTS=${xm2tarv_page_scripts} -DOUTPUT=${xm2tarv_page}
          -P ${CMAKE_CURRENT_SOURCE_DIR}/web/make_page.cmake
  DEPENDS xm2tarv_web web/make_page.cmake web/page.html web/page.css ${xm2tarv_page_script_files} web/worker.js
  VERBATIM)
add_custom_target(xm2tarv_page ALL DEPENDS ${xm2tarv_page})
