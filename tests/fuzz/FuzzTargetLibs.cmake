# The libraries a fuzz target links beyond codec and platform, shared by the libFuzzer build and
# the replay build: the readers of the application's files come with the application's library,
# the tables with xbase, the wire with the engine.
function(qv_fuzz_link target name)
  target_link_libraries(${target} PRIVATE codec platform)
  if(name MATCHES "^(FctReader|CoverData|QvIni)Fuzz$")
    target_link_libraries(${target} PRIVATE app)
  elseif(name MATCHES "^(DbfTable|CdxFile)Fuzz$")
    target_link_libraries(${target} PRIVATE xbase)
  elseif(name MATCHES "^(T30Frame|ModemReply|ReceivedPageData|FaxSession)Fuzz$")
    target_link_libraries(${target} PRIVATE engine)
  endif()
endfunction()
