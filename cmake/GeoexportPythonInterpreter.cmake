# GEOEXPORT_PYTHON_INTERPRETER: the Python that geo-convert runs its DXF
# importer with (geoexport.dxf_in, which needs ezdxf), recorded once at
# configure time so that the tool never depends on the PATH it is run
# with. Given with -D (the Debian packages give /usr/bin/python3), it is
# kept; else the first Python 3 that imports ezdxf, isolated (-I), among
# the one CMake's FindPython3 finds and each python3 on the PATH, by the
# path it reports itself (sys.executable: a version manager's shim is not
# recorded, the interpreter behind it is); else the first that runs at
# all, with a warning. A cross build records none: the build machine's
# Python cannot run where the tools do; $GEOEXPORT_PYTHON names one there.
if(NOT DEFINED GEOEXPORT_PYTHON_INTERPRETER)
  set(found "")
  if(NOT CMAKE_CROSSCOMPILING)
    set(candidates "")
    find_package(Python3 QUIET COMPONENTS Interpreter)
    if(Python3_EXECUTABLE)
      list(APPEND candidates ${Python3_EXECUTABLE})
    endif()
    if(CMAKE_HOST_WIN32)
      set(path_dirs "$ENV{PATH}")
    else()
      string(REPLACE ":" ";" path_dirs "$ENV{PATH}")
    endif()
    foreach(dir IN LISTS path_dirs)
      if(dir AND IS_ABSOLUTE "${dir}" AND EXISTS "${dir}/python3" AND NOT IS_DIRECTORY "${dir}/python3")
        list(APPEND candidates "${dir}/python3")
      endif()
    endforeach()
    list(REMOVE_DUPLICATES candidates)
    set(first_running "")
    foreach(candidate IN LISTS candidates)
      execute_process(COMMAND ${candidate} -I -c "import sys; print(sys.executable)"
                      RESULT_VARIABLE runs OUTPUT_VARIABLE exe ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
      if(NOT runs EQUAL 0 OR NOT IS_ABSOLUTE "${exe}")
        continue()
      endif()
      if(NOT first_running)
        set(first_running "${exe}")
      endif()
      execute_process(COMMAND ${exe} -I -c "import ezdxf" RESULT_VARIABLE has_ezdxf OUTPUT_QUIET ERROR_QUIET)
      if(has_ezdxf EQUAL 0)
        set(found "${exe}")
        break()
      endif()
    endforeach()
    if(NOT found AND first_running)
      set(found "${first_running}")
      message(WARNING "No Python 3 with ezdxf found: geo-convert will read DXF with ${found}, "
                      "which needs ezdxf (Debian: python3-ezdxf); -DGEOEXPORT_PYTHON_INTERPRETER=PATH names another")
    elseif(NOT found)
      message(WARNING "No Python 3 found: geo-convert will read DXF only with $GEOEXPORT_PYTHON set")
    endif()
  endif()
  set(GEOEXPORT_PYTHON_INTERPRETER "${found}" CACHE FILEPATH
      "The Python (an absolute path) geo-convert reads DXF with; empty: only $GEOEXPORT_PYTHON")
endif()
if(GEOEXPORT_PYTHON_INTERPRETER AND NOT IS_ABSOLUTE "${GEOEXPORT_PYTHON_INTERPRETER}")
  message(FATAL_ERROR "GEOEXPORT_PYTHON_INTERPRETER must be an absolute path: ${GEOEXPORT_PYTHON_INTERPRETER}")
endif()
message(STATUS "geo-convert reads DXF with: ${GEOEXPORT_PYTHON_INTERPRETER}")
