#pragma once
// The toolkit classes the program is written against, over Qt Widgets. They keep exactly the
// behaviour the program relies on: property rules, events, modal showing, the default error
// report. All of it is GUI-thread only. Each class has a header of its own; the program's
// modules include this one.

#include "platform/gdi/Gdi.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/BitBtn.h"
#include "platform/vcl/Bitmap.h"
#include "platform/vcl/Button.h"
#include "platform/vcl/CheckBox.h"
#include "platform/vcl/Control.h"
#include "platform/vcl/Convert.h"
#include "platform/vcl/Edit.h"
#include "platform/vcl/Exceptions.h"
#include "platform/vcl/Form.h"
#include "platform/vcl/Graphics.h"
#include "platform/vcl/Image.h"
#include "platform/vcl/Label.h"
#include "platform/vcl/Object.h"
#include "platform/vcl/Panel.h"
#include "platform/vcl/RadioButton.h"
#include "platform/vcl/TrackBar.h"
#include "platform/vcl/UpDown.h"
#include "platform/vcl/WinControl.h"
#include "platform/vcl/WindowSystem.h"
#include "platform/win/Win.h"
