# The build's scripts (the titles' builds, the test listings, generated
# sources) and the Python tests run the interpreter that `python3` on the
# PATH starts, found once here: a version manager's shim in its place
# (pyenv's) costs a tenth of a second at every start. The tests get the
# interpreter's folder first on their PATH (zunt_python_first_on_path), as
# the shim would have given them, so that the scripts they start find it too.
if(NOT DEFINED Python3_EXECUTABLE)
  find_program(zunt_python3_on_path NAMES python3)
  if(zunt_python3_on_path)
    execute_process(COMMAND ${zunt_python3_on_path} -c "import sys; print(sys.executable)"
      OUTPUT_VARIABLE zunt_python3_started OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE zunt_python3_status ERROR_QUIET)
    if(zunt_python3_status EQUAL 0 AND IS_ABSOLUTE "${zunt_python3_started}" AND EXISTS "${zunt_python3_started}")
      set(Python3_EXECUTABLE "${zunt_python3_started}" CACHE FILEPATH "The Python interpreter of the build and tests")
    endif()
  endif()
endif()

# Puts the interpreter's folder first on the PATH of the given tests.
function(zunt_python_first_on_path)
  if(Python3_EXECUTABLE)
    get_filename_component(folder "${Python3_EXECUTABLE}" DIRECTORY)
    set_property(TEST ${ARGN} APPEND PROPERTY ENVIRONMENT_MODIFICATION "PATH=path_list_prepend:${folder}")
  endif()
endfunction()
