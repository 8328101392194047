# Run by CTest after each test folder's tests are registered: the suites (and
# serial cases) that take longest (seconds in the slower sanitizer build, two
# cores) start first when CTest runs in parallel, rather than holding up the
# end of the run. Names not defined (yet, or in this build) are ignored.
set_tests_properties(RenderRigTest PROPERTIES COST 38)
set_tests_properties(FilterKinds PROPERTIES COST 30)
set_tests_properties(PitchDetection PROPERTIES COST 28)
set_tests_properties(Piano/PianoListeningCase PROPERTIES COST 27)
set_tests_properties(PianoArchive PROPERTIES COST 25)
set_tests_properties(PianoPresets PROPERTIES COST 20)
set_tests_properties(NetworkRender PROPERTIES COST 17)
set_tests_properties(PianoListeningTest PROPERTIES COST 9)
set_tests_properties(CompressedStreams PROPERTIES COST 9)
set_tests_properties(FrontendStartup PROPERTIES COST 8)
set_tests_properties(PresetRender PROPERTIES COST 8)
set_tests_properties(SamplerFixture PROPERTIES COST 8)
set_tests_properties(MultithreadedConvolver PROPERTIES COST 6)
set_tests_properties(MidiPlayerRender PROPERTIES COST 6)
set_tests_properties(EnvelopeConstruction PROPERTIES COST 5)
set_tests_properties(SlotFXTest PROPERTIES COST 5)
set_tests_properties(KillStateHandlerFaults.ATreeChangeLongerThanTheOrphanTimeoutKeepsTheAudioSuspended PROPERTIES COST 5)
set_tests_properties(KillStateHandlerFaults.AFailedWaitDropsTheFunctionAndReportsIt PROPERTIES COST 4)
set_tests_properties(KillStateHandlerFaults.AQueuedFunctionDoesNotRunWhileTheAudioStillRenders PROPERTIES COST 4)
