// Built as if it were part of the store: it must fail, since the store sees no Widgets header.
#include "store/files/LoanFile.h"

#include <QWidget>
