/*
 * Serves the stored candidate list to Qt views as read-only rows: setCandidates replaces the list
 * inside a model reset, after which views ask again for the row count and for each role's value.
 */
#include "camera_device_list_model.h"

#include <QUuid>

namespace vexo::ui::models {

CameraDeviceListModel::CameraDeviceListModel(QObject* parent) : QAbstractListModel(parent) {}

CameraDeviceListModel::~CameraDeviceListModel() = default;

int CameraDeviceListModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a row of this flat list, and rows have no children.
    if (parent.isValid())
        return 0;
    return int(m_candidates.size());
}

QVariant CameraDeviceListModel::data(const QModelIndex& index, int role) const
{
    // QList::at requires a row in range: with 3 candidates, row 2 is the last one served and row 3
    // yields an invalid QVariant.
    if (index.row() < 0 || index.column() < 0 || index.model() == nullptr
        || index.row() >= m_candidates.size())
        return {};
    const camera::CameraCandidate& candidate = m_candidates.at(index.row());
    switch (role) {
    case CandidateIdRole:
        return candidate.id.toString(QUuid::WithoutBraces);
    case DisplayNameRole:
        return candidate.identity.modelName + QStringLiteral(" / ") + candidate.identity.serialNumber;
    case ModelNameRole:
        return candidate.identity.modelName;
    case SerialNumberRole:
        return candidate.identity.serialNumber;
    case AddressRole:
        return candidate.endpoint.address.isNull() ? QString() : candidate.endpoint.address.toString();
    // Qt::DisplayRole also ends here, so delegates must ask for the named roles.
    default:
        return {};
    }
}

QHash<int, QByteArray> CameraDeviceListModel::roleNames() const
{
    return {
        {CandidateIdRole, QByteArrayLiteral("candidateId")},
        {DisplayNameRole, QByteArrayLiteral("displayName")},
        {ModelNameRole, QByteArrayLiteral("modelName")},
        {SerialNumberRole, QByteArrayLiteral("serialNumber")},
        {AddressRole, QByteArrayLiteral("address")},
    };
}

void CameraDeviceListModel::setCandidates(const QList<camera::CameraCandidate>& candidates)
{
    // Must precede the assignment, so that views drop their old indexes before the rows change.
    beginResetModel();
    m_candidates = candidates;
    endResetModel();
}

bool CameraDeviceListModel::contains(const QString& candidateId) const
{
    // Comparing parsed ids rather than text makes letter case irrelevant.
    const QUuid id = QUuid::fromString(candidateId);
    for (const camera::CameraCandidate& candidate : m_candidates) {
        if (candidate.id == id)
            return true;
    }
    return false;
}

} // namespace vexo::ui::models
