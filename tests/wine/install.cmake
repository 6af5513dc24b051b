# The engine is linked in as well, for what only this process can see.
kelvo_wine_test(install_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/install_test.cpp
                LIBS kelvo-setup-units ole32 uuid)
