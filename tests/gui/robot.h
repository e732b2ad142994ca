// The robot in the test's own process: drives the windows that the desktop
// module shows there, step by step as robot.cpp describes, and logs what it
// saw to logPath. It stops after its last step.
#pragma once

#include <QString>
#include <QStringList>

void StartRobot(const QStringList& steps, const QString& logPath);
