#pragma once

#include "tests/support/process_test_folders.h"

#include <QCoreApplication>
#include <QString>
#include <QTest>

namespace vexo::test_support {

// Moves the calling thread (and every thread it starts later) into a network namespace of its
// own and brings its loopback interface up, so fixed ports such as the camera's preview port
// do not meet parallel tests. Call first thing in main(), before any thread exists. Empty on
// success, otherwise why it failed (it needs CAP_SYS_ADMIN).
QString enterPrivateNetwork();

// The outcome of enterPrivateNetwork() in this process: empty when the namespace is in place.
QString& privateNetworkError();

} // namespace vexo::test_support

// A Qt Test main that first moves the process into its own network namespace, so the fixed
// camera ports (8080, 8554) of the fake camera never meet another test's. Without the
// capability the test runs on the shared loopback. The application name carries the process
// id, so two runs of one test at the same time (another build tree) keep their standard-paths
// test folders apart; the folder is removed at the end.
#define VEXO_TEST_MAIN_IN_PRIVATE_NETWORK(TestObject)                                          \
    int main(int argc, char** argv)                                                            \
    {                                                                                          \
        vexo::test_support::privateNetworkError() = vexo::test_support::enterPrivateNetwork(); \
        QCoreApplication application(argc, argv);                                              \
        vexo::test_support::useProcessTestFolders();                                           \
        TestObject test;                                                                       \
        const int result = QTest::qExec(&test, argc, argv);                                    \
        vexo::test_support::removeProcessTestFolders();                                        \
        return result;                                                                         \
    }
