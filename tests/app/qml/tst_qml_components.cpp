/*
 * Runs the Qt Quick tests with QmlTestSetup as their setup object.
 */
#include "qml_test_setup.h"

#include <QtQuickTest>

QUICK_TEST_MAIN_WITH_SETUP(qml_components, vexo::test_app::QmlTestSetup)
