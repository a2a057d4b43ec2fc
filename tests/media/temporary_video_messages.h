#pragma once

#include <QString>

// The two fixed messages of the temporary result store, as the store and the adapters over it
// report them.

inline const QString kTemporaryVideoWriteMessage = QStringLiteral(
    "Could not write the temporary analysis result. Check free disk space and access to the "
    "temporary folder.");
inline const QString kTemporaryVideoReadMessage =
    QStringLiteral("Could not read the temporary analysis result. Run the analysis again.");
