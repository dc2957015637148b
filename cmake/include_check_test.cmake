# The include check against small trees of its own, written under WORK: a
# tree the table allows passes, and each kind of fault is caught and said.
#   cmake -DWORK=<an empty folder> -P cmake/include_check_test.cmake
cmake_minimum_required(VERSION 3.20)
include("${CMAKE_CURRENT_LIST_DIR}/include_check.cmake")

set(guide_text [=[
# A guide

| room | chief header | what it holds | may include |
|---|---|---|---|
| `app/` | `app.h` | the program | `lib/`, `base/` |
| `lib/` | `lib.h` | the library | `base/base.h` |
| `base/` | `base.h` | the base | nothing of ours |
]=])

# Writes a tree whose files hold `extra` besides their allowed includes, and checks it.
function(check_tree name extra_file extra_line faults_var count_var)
  set(root "${WORK}/${name}")
  file(REMOVE_RECURSE "${root}")
  file(WRITE "${root}/HACKING.md" "${guide_text}")
  file(WRITE "${root}/app/app.h" "#include \"lib/lib.h\"\n#include \"base/base.h\"\n#include <string>\n")
  file(WRITE "${root}/lib/lib.h" "#include \"base/base.h\"\n#include \"kit.h\"\n")
  file(WRITE "${root}/lib/lib.cpp" "#include \"lib/lib.h\"\n")
  file(WRITE "${root}/base/base.h" "// nothing\n")
  file(WRITE "${root}/base/more.h" "// nothing\n")
  if(extra_file)
    file(APPEND "${root}/${extra_file}" "${extra_line}\n")
  endif()
  xm2tarv_check_includes("${root}" "${root}/HACKING.md" faults count)
  set(${faults_var} "${faults}" PARENT_SCOPE)
  set(${count_var} "${count}" PARENT_SCOPE)
endfunction()

set(failed "")
function(expect_faults name extra_file extra_line expected)
  check_tree("${name}" "${extra_file}" "${extra_line}" faults count)
  if(NOT faults STREQUAL expected)
    message("${name}: faults were [${faults}], not [${expected}]")
    set(failed TRUE PARENT_SCOPE)
  endif()
endfunction()

check_tree(allowed "" "" faults count)
if(faults OR NOT count EQUAL 4)
  message("allowed: faults [${faults}], ${count} includes read (4 wanted)")
  set(failed TRUE)
endif()
expect_faults(upward base/base.h "#include \"app/app.h\""
              "base/base.h: includes app/app.h, but the guide lets base/ include its own and nothing")
expect_faults(past_its_header lib/lib.cpp "#include \"base/more.h\""
              "lib/lib.cpp: includes base/more.h, but the guide lets lib/ include its own and base/base.h")
expect_faults(missing app/app.h "#include \"lib/gone.h\"" "app/app.h: includes lib/gone.h, which is not there")
expect_faults(no_row extra/tool.cpp "#include \"lib/lib.h\""
              "extra/tool.cpp: its folder extra/ has no row in the guide's include table")
if(failed)
  message(FATAL_ERROR "include_check_test: the check missed or misread a fault")
endif()
message("include_check_test: a tree the table allows passes, and every fault is caught")
