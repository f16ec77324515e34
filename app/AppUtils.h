#pragma once
// The application's utilities in one include: folders, settings, message boxes, form placement,
// unique fax names, the file copy, the rate list, port opening and help.
#include "app/AppPaths.h"
#include "app/FaxSettings.h"
#include "app/FileCopy.h"
#include "app/FormPlacement.h"
#include "app/HelpBrowser.h"
#include "app/MessageBoxes.h"
#include "app/PortOpening.h"
#include "app/TextTrim.h"
#include "app/TransferRates.h"
#include "app/UniqueNames.h"
