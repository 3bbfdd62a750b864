# Fails when an object of the library calls anything that can throw: an
# exception raised there would leave a C export and end the host. The
# objects may call C functions (which do not throw), each other, and of the
# C++ runtime only the nothrow operator new, operator delete and the guards
# of static locals: any other function of the C++ runtime (std::string's
# members, a growing std::vector, the throwing operator new, the throw
# helpers, iostreams) and throw itself are refused.
#   TOOL     GNU nm for the objects' format
#   OBJECTS  the library's object files, separated by '|'
string(REPLACE "|" ";" objects "${OBJECTS}")
if(NOT objects)
  message(FATAL_ERROR "no object files given")
endif()
execute_process(COMMAND ${TOOL} ${objects} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${TOOL} cannot read the objects")
endif()
string(REPLACE "\n" ";" lines "${out}")
set(object "")
set(defined "")
set(calls "")
foreach(line IN LISTS lines)
  if(line MATCHES "^(.+):$")
    get_filename_component(object "${CMAKE_MATCH_1}" NAME)
  elseif(line MATCHES "^ +[Uw] (.+)$")
    list(APPEND calls "${object}|${CMAKE_MATCH_1}")
  elseif(line MATCHES "^[0-9a-fA-F]+ [A-Za-z] (.+)$")
    list(APPEND defined "${CMAKE_MATCH_1}")
  endif()
endforeach()
if(NOT calls)
  message(FATAL_ERROR "no call out of the objects found: the listing was not understood")
endif()
set(found "")
set(external 0)
foreach(call IN LISTS calls)
  string(REGEX REPLACE "^([^|]*)\\|(.*)$" "\\1" object "${call}")
  string(REGEX REPLACE "^([^|]*)\\|(.*)$" "\\2" symbol "${call}")
  list(FIND defined "${symbol}" inside)
  if(NOT inside EQUAL -1)
    continue()
  endif()
  math(EXPR external "${external} + 1")
  # Windows i686 objects put one more '_' in front of every name; the
  # size argument of operator new mangles as j (32-bit), m (LP64) or y
  # (64-bit Windows, LLP64).
  string(REGEX REPLACE "^_(_Z|__cxa)" "\\1" name "${symbol}")
  if(name MATCHES "^__cxa_(throw|rethrow|allocate_exception)$")
    list(APPEND found "${object}: ${symbol}")
  elseif(name MATCHES "^_Z")
    if(NOT (name MATCHES "^_Zd[la]Pv" OR name MATCHES "^_Zn[wa][jmy]RKSt9nothrow_t$"
            OR name STREQUAL "_ZSt7nothrow" OR name MATCHES "^_Z[0-9]+Heap_"))
      list(APPEND found "${object}: ${symbol}")
    endif()
  endif()
endforeach()
if(found)
  list(REMOVE_DUPLICATES found)
  string(REPLACE ";" "\n  " found "${found}")
  message(FATAL_ERROR "calls that can throw:\n  ${found}")
endif()
message(STATUS "${external} calls out of the library's objects, none of them can throw")
