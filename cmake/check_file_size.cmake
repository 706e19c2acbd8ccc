# cmake -DFILE=<path> -DLIMIT=<bytes> -P check_file_size.cmake: fails when
# the file is larger than the limit (or missing), saying by how much.
file(SIZE "${FILE}" size)
if(size GREATER LIMIT)
  math(EXPR over "${size} - ${LIMIT}")
  message(FATAL_ERROR "${FILE} is ${size} bytes, ${over} over its limit of ${LIMIT}")
endif()
message(STATUS "${FILE} is ${size} bytes, within ${LIMIT}")
