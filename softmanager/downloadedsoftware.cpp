#include "downloadedsoftware.h"

namespace SoftModel {

DownloadedSoftware::DownloadedSoftware(QObject* parent)
    : QObject(parent)
{
}

DownloadedSoftware::~DownloadedSoftware() = default;

} // namespace SoftModel
