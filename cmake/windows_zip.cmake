# Makes the Windows release zip (cmake -P, from the qv715_windows_zip target
# of cmake/windows.cmake):
#   STAGE     the folder to fill (emptied first); its name is the zip's top folder
#   ZIP       the zip to write
#   SOURCE    the source tree
#   DOC_PAGES the docs pages for users (names in docs/, comma-separated)
#   EXES      the programs
#   MAN_PAGES the configured manual pages (NAME.1), rendered to NAME.txt
#   GUIDE     the configured Windows guide, written as README-WINDOWS.txt
#   GROFF     the groff program
#   STRIP     the MinGW-w64 strip program, for the programs' copies (optional)
# The guide and the manual pages get CR LF line ends, for Windows' editors;
# the Markdown documents go in with their links made to hold in the zip
# (cmake/doc_links.cmake).
file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${STAGE}/docs)
file(COPY ${EXES} DESTINATION ${STAGE})
if(STRIP)
  foreach(exe ${EXES})
    get_filename_component(name ${exe} NAME)
    execute_process(COMMAND ${STRIP} ${STAGE}/${name} RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "cannot strip ${name}")
    endif()
  endforeach()
endif()
file(COPY ${SOURCE}/packaging/copyright DESTINATION ${STAGE})
include(${SOURCE}/cmake/doc_links.cmake)
set(doc_pairs README.md=README.md)
string(REPLACE "," ";" doc_pages "${DOC_PAGES}")
foreach(name ${doc_pages})
  list(APPEND doc_pairs docs/${name}=docs/${name})
endforeach()
qv715_write_docs(${SOURCE} ${STAGE} "${doc_pairs}")

function(write_crlf text path)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${path} "${text}")
endfunction()

file(READ ${GUIDE} guide)
write_crlf("${guide}" ${STAGE}/README-WINDOWS.txt)
foreach(page ${MAN_PAGES})
  get_filename_component(name ${page} NAME_WE)
  # Plain ASCII: no escape sequences, no overstruck bold or underline.
  execute_process(COMMAND ${GROFF} -t -man -Tascii -P-cbu ${page}
    OUTPUT_VARIABLE text RESULT_VARIABLE failed ERROR_VARIABLE warnings)
  if(failed)
    message(FATAL_ERROR "cannot render ${page}: ${warnings}")
  endif()
  write_crlf("${text}" ${STAGE}/${name}.txt)
endforeach()

get_filename_component(parent ${STAGE} DIRECTORY)
get_filename_component(top ${STAGE} NAME)
file(REMOVE ${ZIP})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${ZIP} --format=zip ${top}
  WORKING_DIRECTORY ${parent} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cannot write ${ZIP}")
endif()
