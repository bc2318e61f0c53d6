/*
 * Runs every TestPlatform case without creating a GUI application.
 */
#include "test_platform.h"

#include <QTest>

QTEST_GUILESS_MAIN(TestPlatform)
