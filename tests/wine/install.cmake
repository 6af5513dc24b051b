# The engine compiled with loopback addresses is linked in, for installs from
# releases and into typed directories.
kelvo_wine_test(install_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/install_test.cpp
                LIBS kelvo-setup-loopback-units
                LOCKS http_port)
