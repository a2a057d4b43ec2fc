/*
 * Provides the main function and hands the setup object to Qt Quick Test.
 */
#include "spectrum_views_setup.h"

#include <QtQuickTest>

QUICK_TEST_MAIN_WITH_SETUP(spectrum_views, vexo::test_spectrum::SpectrumViewsSetup)
