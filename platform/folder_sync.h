#pragma once
// Makes a change of a folder's entries (a new name, a rename) durable.
#include <QByteArray>

// `folder` as the system's bytes. A folder that cannot be synced still holds
// the change; only its durability is weaker.
void sync_folder(const QByteArray& folder);
