# Writes the names of the system functions that are newer than Windows 7, as a
# list of C string literals, one a line, for a test to include.
#   cmake -DCXX=<mingw g++> -DSDK_INCLUDE=<sysroot include folder>
#         -DSOURCE_DIRS=<folders of the tree> -DOUTPUT=<file> -P newer-windows-functions.cmake
#
# The names are found, not typed: the SDK headers that the tree includes are
# preprocessed once as for Windows 10 and once as for Windows 7, and a name
# that only the first declares as a function is newer than Windows 7.
cmake_minimum_required(VERSION 3.25)

foreach(var IN ITEMS CXX SDK_INCLUDE SOURCE_DIRS OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "newer-windows-functions.cmake: ${var} is not set")
  endif()
endforeach()

# Functions of Windows 8 and later that the mingw-w64 headers declare without
# their version guard, so the two passes both see them.
set(unguarded_in_headers
  GetSystemTimePreciseAsFileTime CopyFile2 GetOverlappedResultEx
  WaitOnAddress WakeByAddressSingle WakeByAddressAll
  InitializeSynchronizationBarrier EnterSynchronizationBarrier DeleteSynchronizationBarrier
  CreateFileMappingFromApp MapViewOfFileFromApp SetCoalescableTimer IsImmersiveProcess
  QueryUnbiasedInterruptTimePrecise QueryInterruptTime QueryInterruptTimePrecise QueryAuxiliaryCounterFrequency
  SetThreadDescription GetThreadDescription
  RoInitialize RoUninitialize RoGetActivationFactory RoActivateInstance
  WindowsCreateString WindowsCreateStringReference WindowsDeleteString WindowsGetStringRawBuffer)

# Every <header> the tree includes that the SDK holds.
set(headers)
string(REPLACE "," ";" SOURCE_DIRS "${SOURCE_DIRS}")
foreach(dir IN LISTS SOURCE_DIRS)
  file(GLOB_RECURSE sources "${dir}/*.cc" "${dir}/*.h" "${dir}/*.c")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*<[^>]+>")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*<([^>]+)>.*$" "\\1" header "${line}")
      if(EXISTS "${SDK_INCLUDE}/${header}")
        list(APPEND headers "${header}")
      endif()
    endforeach()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES headers)
list(SORT headers)
# winsock2.h must come before windows.h, which every other header assumes.
list(REMOVE_ITEM headers winsock2.h windows.h)
set(unit "#include <winsock2.h>\n#include <windows.h>\n")
foreach(header IN LISTS headers)
  string(APPEND unit "#include <${header}>\n")
endforeach()

get_filename_component(work "${OUTPUT}" DIRECTORY)
file(WRITE "${work}/sdk_headers.cc" "${unit}")

# The names written as a call or a declaration, `name (`, in one pass. The
# security support headers (sspi.h, security.h) ask their includer to say
# which interface it uses; the tree uses the user-mode one.
function(declared_names version out)
  execute_process(
    COMMAND "${CXX}" -x c++ -std=c++20 -E -P -DUNICODE -D_UNICODE -DWIN32_LEAN_AND_MEAN -DNOMINMAX -DSECURITY_WIN32
            -D_WIN32_WINNT=${version} -DWINVER=${version} "${work}/sdk_headers.cc"
    OUTPUT_VARIABLE text
    ERROR_VARIABLE errors
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the SDK headers do not preprocess for ${version}:\n${errors}")
  endif()
  string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*[ \t\n]*\\(" names "${text}")
  list(TRANSFORM names REPLACE "[ \t\n]*\\($" "")
  list(REMOVE_DUPLICATES names)
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

declared_names(0x0A00 windows10)
declared_names(0x0601 windows7)
set(newer ${windows10})
list(REMOVE_ITEM newer ${windows7})
list(APPEND newer ${unguarded_in_headers})
list(REMOVE_DUPLICATES newer)
list(SORT newer)
list(LENGTH newer count)
if(count LESS 100)
  message(FATAL_ERROR "only ${count} newer functions found: the header comparison no longer works")
endif()

set(text "")
foreach(name IN LISTS newer)
  string(APPEND text "\"${name}\",\n")
endforeach()
# Rewritten only when it changed, so the test does not rebuild for nothing.
file(WRITE "${OUTPUT}.tmp" "${text}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
