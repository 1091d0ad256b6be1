# Lists the dynamic symbols libVireo31 defines (nm -D) and fails when one of the interface's
# functions is missing or anything else is exported.
set(expected
  ZI_CreatePlayer ZI_DestroyPlayer ZI_DoPlay ZI_DoPlayNoUpdate ZI_GetPlayerStatus ZI_GetInterruptVariable
  Marquee_ZI_TotalFramesAdvanced Marquee_ZI_GetRootLevelFrameInterval ZI_GetStaticMemoryUsed
  ZI_GetDynamicMemoryUsed ZI_GetAllocator ZI_AllocateMemory ZI_ReleaseMemory
  # Movie, display and camera entries (the names the host module calls directly).
  ZI_SetSWFDataBuffer ZI_SetFrameBuffer ZI_GetSwfInfo ZI_GoToFrame IsRenderingByHWVDec
  # The host URL-stream notices.
  ZI_URLStreamOpened ZI_URLStreamDataLoaded ZI_URLStreamSetFinalURL ZI_URLStreamClosed
  # The clock keeps C++ linkage, apart from the host module's own C-linkage SI_GetTime.
  _Z10SI_GetTimev _Z16SI_GetApproxTimev
  # The engine's memory backend for libjpeg takes the place of the library's own by name.
  jpeg_mem_init jpeg_mem_term jpeg_get_small jpeg_free_small jpeg_get_large jpeg_free_large
  jpeg_mem_available jpeg_open_backing_store)

execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
  OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm -D failed on ${LIBRARY}")
endif()

string(REPLACE "\n" ";" lines "${listing}")
set(exported)
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-fA-F]* *([A-Za-z]) (.+)$")
    set(type ${CMAKE_MATCH_1})
    set(symbol ${CMAKE_MATCH_2})
    # An unoptimised build leaves standard library templates (std::get, std::forward ...) out
    # of line as weak definitions, and the library's headers give namespace std default
    # visibility; they are the C++ library's, not the engine's, and an optimised build inlines
    # them.
    if(type STREQUAL "W" AND symbol MATCHES "^_ZN?K?St")
      continue()
    endif()
    list(APPEND exported ${symbol})
  endif()
endforeach()

set(unexpected)
foreach(symbol IN LISTS exported)
  list(FIND expected ${symbol} at)
  # clang's check of indirect calls (the sanitizer build) adds type information of plain function
  # types (_ZTIF..., _ZTSF...) that the linker keeps visible; it belongs to no interface.
  if(at EQUAL -1 AND NOT symbol MATCHES "^(ZI_|Marquee_ZI_|_ZT[IS]F)")
    list(APPEND unexpected ${symbol})
  endif()
endforeach()
set(missing)
foreach(symbol IN LISTS expected)
  list(FIND exported ${symbol} at)
  if(at EQUAL -1)
    list(APPEND missing ${symbol})
  endif()
endforeach()

if(unexpected OR missing)
  message(FATAL_ERROR "exported but internal: ${unexpected}\nmissing from the exports: ${missing}")
endif()
list(LENGTH exported count)
message(STATUS "${count} symbols exported, all of the interface")
