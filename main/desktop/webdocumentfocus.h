#pragma once

#include <QString>

class QWidget;

// Tells assistive technology that the keyboard is on the web document that view shows, once
// that document is on the accessibility tree under name. False while it is not (yet).
bool AnnounceWebDocument(QWidget *view, const QString &name);
