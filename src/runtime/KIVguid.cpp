/*
 * Makes a random QUuid and renders it without braces, in upper case.
 */
#include "runtime/KIVguid.h"

#include <QUuid>

QString KIVguid::GetNewGUID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}
