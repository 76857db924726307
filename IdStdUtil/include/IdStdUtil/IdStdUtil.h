// The identity utility library: everything the identity SDK stands on.
//
// The library writes no log lines and installs no logging hook: failures are reported through
// results and exceptions as each header states. The identity SDK logs through its own buffer.
#pragma once

#include <IdStdUtil/BinaryTrust.h>
#include <IdStdUtil/InstalledVersions.h>
#include <IdStdUtil/StdGeneralUtil.h>
#include <IdStdUtil/StdLocaleTables.h>
#include <IdStdUtil/StdProcessUtil.h>
#include <IdStdUtil/StdRegistryUtil.h>
#include <IdStdUtil/StdStringUtil.h>
#include <IdStdUtil/StdVersionUtil.h>
