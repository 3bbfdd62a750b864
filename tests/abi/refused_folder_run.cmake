# Runs the Windows paths test program (windows_paths_test.cpp) in the
# setting it needs, undone afterwards whatever its result:
# - DIR/refused, a folder no file can be created in: immutable (chattr +i,
#   which holds for root as well) or, where the process may not set that,
#   without write permission;
# - its current folder DIR/cwd on a small tmpfs of its own where the
#   process may mount one, so that the current folder's drive and C: are
#   two file systems, as two Windows drives are (a rename from one to the
#   other fails, as on Windows). Elsewhere DIR/cwd is a plain folder, and
#   the drive-relative case cannot see a file made on the wrong drive.
#
#   cmake -DDIR= -DCHATTR= -DMOUNT= -DUMOUNT= "-DPROGRAM=emulator;program.exe;args" -P refused_folder_run.cmake
set(folder ${DIR}/refused)
set(cwd ${DIR}/cwd)
file(MAKE_DIRECTORY ${folder} ${cwd})
set(immutable FALSE)
if(CHATTR)
  execute_process(COMMAND ${CHATTR} +i ${folder} RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
  if(rc EQUAL 0)
    set(immutable TRUE)
  endif()
endif()
if(NOT immutable)
  file(CHMOD ${folder} DIRECTORY_PERMISSIONS OWNER_READ OWNER_EXECUTE)
endif()
set(mounted FALSE)
if(MOUNT AND UMOUNT)
  execute_process(COMMAND ${MOUNT} -t tmpfs -o size=4m geoexport-test ${cwd} RESULT_VARIABLE rc
                  OUTPUT_QUIET ERROR_QUIET)
  if(rc EQUAL 0)
    set(mounted TRUE)
  endif()
endif()
if(NOT mounted)
  message(STATUS "the current folder shares C:'s file system (no tmpfs may be mounted here)")
endif()
execute_process(COMMAND ${PROGRAM} --refused-folder=..\\refused WORKING_DIRECTORY ${cwd} RESULT_VARIABLE rc)
if(mounted)
  execute_process(COMMAND ${UMOUNT} ${cwd})
endif()
if(immutable)
  execute_process(COMMAND ${CHATTR} -i ${folder})
else()
  file(CHMOD ${folder} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
endif()
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${PROGRAM}: ${rc}")
endif()
