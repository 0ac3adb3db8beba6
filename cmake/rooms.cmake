# Rooms: one static library per folder of src/, with the layers held by the build.
#
# Each room has an include root of its own in the build folder, rooms/<room>/<room>, a link to
# its source folder. A target sees "<room>/x.h" only when it links that room, directly or
# through a room it links, so a room that includes a header of a room below which it does not
# depend on, or of a room above it, does not compile. src/ itself is an include folder of no
# target.
#
# A room without edition differences is one library, qbrl07_<room>. A room that has them, or
# that depends on a room that has them, is one library per edition, qbrl07_<room>90 and
# qbrl07_<room>70, compiled with QBRL07_EDITION.

set(QBRL07_EDITIONS 90 70)
set(QBRL07_ROOMS_DIR ${CMAKE_BINARY_DIR}/rooms)

# qbrl07_include_root(NAME FOLDER OUT): makes rooms/NAME/NAME link to FOLDER and sets OUT to
# rooms/NAME, the folder to add to a target's include path so that "NAME/x.h" finds FOLDER/x.h.
function(qbrl07_include_root name folder out)
  set(root ${QBRL07_ROOMS_DIR}/${name})
  file(MAKE_DIRECTORY ${root})
  if(NOT IS_SYMLINK ${root}/${name})
    file(CREATE_LINK ${folder} ${root}/${name} SYMBOLIC)
  endif()
  set(${out} ${root} PARENT_SCOPE)
endfunction()

# qbrl07_room_target(ROOM EDITION OUT): the library of ROOM for EDITION (90, 70, or empty for
# a target of no edition, which may only use rooms without edition differences).
function(qbrl07_room_target room edition out)
  if(TARGET qbrl07_${room})
    set(${out} qbrl07_${room} PARENT_SCOPE)
  elseif(TARGET qbrl07_${room}90)
    if(NOT edition)
      message(FATAL_ERROR "The room ${room} differs by edition; name the edition it is used in")
    endif()
    set(${out} qbrl07_${room}${edition} PARENT_SCOPE)
  else()
    message(FATAL_ERROR "No room ${room} (rooms are made bottom up: see src/CMakeLists.txt)")
  endif()
endfunction()

# qbrl07_link_rooms(TARGET EDITION SCOPE ROOM...): links TARGET with the rooms' libraries of
# EDITION.
function(qbrl07_link_rooms target edition scope)
  foreach(room ${ARGN})
    qbrl07_room_target(${room} "${edition}" lib)
    target_link_libraries(${target} ${scope} ${lib})
  endforeach()
endfunction()

# qbrl07_room(NAME [EDITIONS] SOURCES file... [ROOMS room...] [LIBRARIES lib...]
#             [INCLUDES folder...])
#   The room of the current source folder. EDITIONS: the room differs by edition (rooms it
#   uses that differ by edition make it so as well). SOURCES are relative to the folder;
#   none makes a room of headers only. ROOMS: the rooms it depends on (their libraries come
#   to whoever links this one). LIBRARIES: outside libraries it uses. INCLUDES: further
#   include folders it offers with its own.
function(qbrl07_room name)
  cmake_parse_arguments(R "EDITIONS" "" "SOURCES;ROOMS;LIBRARIES;INCLUDES" ${ARGN})
  set(per_edition ${R_EDITIONS})
  foreach(room ${R_ROOMS})
    if(TARGET qbrl07_${room}90)
      set(per_edition TRUE)
    endif()
  endforeach()
  qbrl07_include_root(${name} ${CMAKE_CURRENT_SOURCE_DIR} root)
  list(TRANSFORM R_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  if(per_edition)
    set(editions ${QBRL07_EDITIONS})
  else()
    set(editions none)
  endif()
  foreach(ed ${editions})
    if(ed STREQUAL "none")
      set(ed "")
    endif()
    set(lib qbrl07_${name}${ed})
    if(R_SOURCES)
      add_library(${lib} STATIC ${R_SOURCES})
      set(scope PUBLIC)
      set_target_properties(${lib} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
      target_link_libraries(${lib} PRIVATE qbrl07_warnings)
    else()
      add_library(${lib} INTERFACE)
      set(scope INTERFACE)
    endif()
    target_include_directories(${lib} ${scope} ${root} ${R_INCLUDES})
    if(ed)
      target_compile_definitions(${lib} ${scope} QBRL07_EDITION=${ed})
    endif()
    qbrl07_link_rooms(${lib} "${ed}" ${scope} ${R_ROOMS})
    if(R_LIBRARIES)
      target_link_libraries(${lib} ${scope} ${R_LIBRARIES})
    endif()
  endforeach()
endfunction()

# The rooms the module is made of, bottom up: a module library (the product's, or the test
# report's) takes every object of them, as the product's library holds the whole framework.
set(QBRL07_MODULE_ROOMS base platform db config sqltext language rights framework reports module)

# qbrl07_link_whole_rooms(TARGET EDITION): links every module room of EDITION into TARGET
# whole.
function(qbrl07_link_whole_rooms target edition)
  set(libs "")
  foreach(room ${QBRL07_MODULE_ROOMS})
    qbrl07_room_target(${room} ${edition} lib)
    get_target_property(type ${lib} TYPE)
    if(type STREQUAL "STATIC_LIBRARY")
      list(APPEND libs ${lib})
    endif()
  endforeach()
  target_link_libraries(${target} PRIVATE -Wl,--whole-archive ${libs} -Wl,--no-whole-archive)
  qbrl07_link_rooms(${target} ${edition} PRIVATE module)
endfunction()
