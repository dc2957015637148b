# Puts the page together into one self-contained file: the template with the
# stylesheet, the converter module (its WebAssembly embedded), the worker's
# script and the page's script written into it. The page's script is its
# files, comma-separated in SCRIPTS, one after another in one closure.
#   cmake -DSOURCE_DIR=<web folder> -DMODULE_JS=<emitted module> -DSCRIPTS=<a.js,b.js> -DOUTPUT=<page>
#         -P make_page.cmake
file(READ "${SOURCE_DIR}/page.html" page)
file(READ "${SOURCE_DIR}/page.css" style)
file(READ "${MODULE_JS}" module)
file(READ "${SOURCE_DIR}/worker.js" worker)
string(REPLACE "," ";" scripts "${SCRIPTS}")
set(script "(() => {\n'use strict';\n")
foreach(name IN LISTS scripts)
  file(READ "${SOURCE_DIR}/${name}" part)
  string(APPEND script "${part}")
endforeach()
string(APPEND script "})();\n")
foreach(part module worker script)
  string(FIND "${${part}}" "</script" closing)
  if(NOT closing EQUAL -1)
    message(FATAL_ERROR "The ${part} holds \"</script\", which would end its script element early")
  endif()
endforeach()
string(REPLACE "/*@STYLE@*/" "${style}" page "${page}")
string(REPLACE "/*@MODULE@*/" "${module}" page "${page}")
string(REPLACE "/*@WORKER@*/" "${worker}" page "${page}")
string(REPLACE "/*@PAGE@*/" "${script}" page "${page}")
file(WRITE "${OUTPUT}" "${page}")
