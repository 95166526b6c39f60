# The test programs, run natively and as the 32-bit and the 64-bit Windows builds under Wine.
set(ZEL_TEST_SUITES zel_frame_tests zel_host_tests zel_services_tests zel_codecs_tests zel_agents_tests zel_pack_tests zel_tool_tests)
