#pragma once
// Putting a tool's archive in place as one step.
#include <functional>

#include "platform/Exception.h"

// Unpacks archive into a fresh staging folder, root + "\." + name +
// ".staging-<n>" (hidden, and on the tool folder's file system), and, once
// every entry is out and checked, moves the entries over the tool folder
// root + "\" + name (see platform::MoveFolderOver): the archive's files
// replace the tool's, and files the archive does not hold (the tool's own
// settings) stay. On any failure the tool folder is as it was. The staging folder is gone afterwards,
// whatever the outcome; staging folders that a killed run left behind are
// removed first, those that a running install claims stay. pump runs while
// the archive is unpacked and moved. Raises EZipError (the archive cannot be
// read or unpacked) or EFileError (the folders cannot be made or moved).
void InstallArchive(const AnsiString& archive, const AnsiString& root, const AnsiString& name,
                    const std::function<void()>& pump);
