# The UART model on its own, against a scripted line and a hand-moved clock,
# and under the driver's own presence probe (the probe and the register
# access of the link, over the test's port access).
add_executable(uart16550_test ${CMAKE_CURRENT_LIST_DIR}/uart16550_test.cpp
  ${QV715_SOURCE_ROOT}/link/probe.cpp ${QV715_SOURCE_ROOT}/link/uart_access.cpp)
target_compile_options(uart16550_test PRIVATE ${QV715_SANITIZE})
target_link_options(uart16550_test PRIVATE ${QV715_SANITIZE})
target_link_libraries(uart16550_test PRIVATE qv715_uart16550 GTest::gtest_main)
qv715_discover_gtests(uart16550_test DISCOVERY_TIMEOUT 60 TEST_PREFIX "${QV715_TEST_PREFIX}")
