# The documents as they are installed: each Markdown page of the source tree
# that a package or the Windows zip carries, written to where it lands, with
# its relative links made to hold there.
#
# qv715_write_docs(SOURCE OUT PAGES) reads each page of PAGES, a list of
# SOURCE_PATH=INSTALLED_PATH (source path relative to SOURCE, installed path
# relative to OUT, which stands for the folder all of them are installed
# under), and writes it to OUT/INSTALLED_PATH.  A relative link
# [text](target#fragment) in it, outside fenced code, becomes
#   - a link to the target's installed place, when the target is a page of
#     PAGES;
#   - plain text naming the source tree's file ("`docs/figures.md` in the
#     source tree", "the figures (`docs/figures.md` in the source tree)"), when the target is a file of
#     the source tree that is not installed (the pages for those who work on
#     the driver, a source file);
#   - what it was, otherwise: a link to nothing, for the installed pages'
#     link check to find.
# Links to a place in the same page (#...) and with a scheme (https:) stay.
#
# As a script (cmake -P): -DSOURCE=... -DOUT=... -DPAGES=a=b,c=d.
if(CMAKE_SCRIPT_MODE_FILE)
  cmake_policy(VERSION 3.20)
endif()

function(qv715_doc_link_target link_target page installed_page pages source result)
  string(REGEX MATCH "^[^#]*" path "${link_target}")
  string(LENGTH "${path}" path_length)
  string(SUBSTRING "${link_target}" ${path_length} -1 fragment)
  get_filename_component(page_dir "${page}" DIRECTORY)
  if(page_dir STREQUAL "")
    set(joined "${path}")
  else()
    set(joined "${page_dir}/${path}")
  endif()
  cmake_path(NORMAL_PATH joined OUTPUT_VARIABLE source_path)
  foreach(pair ${pages})
    string(REGEX REPLACE "=.*" "" from "${pair}")
    string(REGEX REPLACE "^[^=]*=" "" to "${pair}")
    if(from STREQUAL source_path)
      get_filename_component(here "/doc/${installed_page}" DIRECTORY)
      file(RELATIVE_PATH relative "${here}" "/doc/${to}")
      set(${result} "link;${relative}${fragment}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  if(NOT source_path MATCHES "^\\.\\./" AND EXISTS "${source}/${source_path}")
    set(${result} "text;${source_path}" PARENT_SCOPE)
  else()
    set(${result} "keep;" PARENT_SCOPE)
  endif()
endfunction()

function(qv715_doc_rewrite text page installed_page pages source result)
  set(out "")
  set(rest "${text}")
  set(link_pattern "\\[[^]\n]*\\]\\([^) \n]+\\)")
  while(NOT rest STREQUAL "")
    string(FIND "${rest}" "```" fence)
    string(REGEX MATCH "${link_pattern}" link "${rest}")
    set(at -1)
    if(NOT link STREQUAL "")
      string(FIND "${rest}" "${link}" at)
    endif()
    if(at GREATER -1 AND (fence EQUAL -1 OR at LESS fence))
      string(SUBSTRING "${rest}" 0 ${at} before)
      string(LENGTH "${link}" link_length)
      math(EXPR after "${at} + ${link_length}")
      string(SUBSTRING "${rest}" ${after} -1 rest)
      string(REGEX REPLACE "^\\[([^]\n]*)\\]\\(([^) \n]+)\\)$" "\\1" link_text "${link}")
      string(REGEX REPLACE "^\\[([^]\n]*)\\]\\(([^) \n]+)\\)$" "\\2" link_target "${link}")
      set(new "${link}")
      if(NOT link_target MATCHES "^#" AND NOT link_target MATCHES "^[a-zA-Z][a-zA-Z0-9+.-]*:")
        qv715_doc_link_target("${link_target}" "${page}" "${installed_page}" "${pages}" "${source}" found)
        string(REGEX REPLACE ";.*" "" kind "${found}")
        string(REGEX REPLACE "^[^;]*;" "" value "${found}")
        if(kind STREQUAL "link")
          # A text that names the source path names the installed one.
          string(REPLACE "`" "" bare_text "${link_text}")
          string(REGEX MATCH "^[^#]*" value_path "${value}")
          cmake_path(NORMAL_PATH link_target OUTPUT_VARIABLE target_path)
          string(REGEX MATCH "^[^#]*" target_path "${target_path}")
          get_filename_component(page_dir "${page}" DIRECTORY)
          if(bare_text STREQUAL target_path OR (NOT page_dir STREQUAL "" AND bare_text STREQUAL "${page_dir}/${target_path}"))
            string(REPLACE "${bare_text}" "${value_path}" link_text "${link_text}")
          endif()
          set(new "[${link_text}](${value})")
        elseif(kind STREQUAL "text")
          string(REPLACE "`" "" bare_text "${link_text}")
          get_filename_component(value_name "${value}" NAME)
          if(bare_text STREQUAL value OR bare_text STREQUAL value_name)
            set(new "`${value}` in the source tree")
          else()
            set(new "${link_text} (`${value}` in the source tree)")
          endif()
        endif()
      endif()
      string(APPEND out "${before}${new}")
    elseif(fence GREATER -1)
      # The fenced block, to its closing fence, as it stands.
      math(EXPR inside "${fence} + 3")
      string(SUBSTRING "${rest}" ${inside} -1 block)
      string(FIND "${block}" "```" close)
      if(close EQUAL -1)
        string(APPEND out "${rest}")
        set(rest "")
      else()
        math(EXPR end "${inside} + ${close} + 3")
        string(SUBSTRING "${rest}" 0 ${end} block)
        string(SUBSTRING "${rest}" ${end} -1 rest)
        string(APPEND out "${block}")
      endif()
    else()
      string(APPEND out "${rest}")
      set(rest "")
    endif()
  endwhile()
  set(${result} "${out}" PARENT_SCOPE)
endfunction()

function(qv715_write_docs source out pages)
  foreach(pair ${pages})
    string(REGEX REPLACE "=.*" "" page "${pair}")
    string(REGEX REPLACE "^[^=]*=" "" installed_page "${pair}")
    file(READ "${source}/${page}" text)
    qv715_doc_rewrite("${text}" "${page}" "${installed_page}" "${pages}" "${source}" text)
    file(WRITE "${out}/${installed_page}" "${text}")
  endforeach()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  string(REPLACE "," ";" pages "${PAGES}")
  file(REMOVE_RECURSE "${OUT}")
  qv715_write_docs("${SOURCE}" "${OUT}" "${pages}")
endif()
