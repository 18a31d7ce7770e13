#pragma once

// Everything the programs use of the companion library.
#include "zvcore/controls/zvbuttons.h"
#include "zvcore/controls/zvdialog.h"
#include "zvcore/controls/zvlabel.h"
#include "zvcore/controls/zvmessagebox.h"
#include "zvcore/controls/zvpagination.h"
#include "zvcore/controls/zvscrollbar.h"
#include "zvcore/controls/zvwidget.h"
#include "zvcore/core/bulkaction.h"
#include "zvcore/core/commonfunc.h"
#include "zvcore/core/configure.h"
#include "zvcore/core/consts.h"
#include "zvcore/core/logger.h"
#include "zvcore/core/stylesheets.h"
#include "zvcore/model/software.h"
