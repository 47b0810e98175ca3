/*
 * Finds the handler of a message by walking the message maps from the object's own class towards
 * the root, whose map is empty and names no base.
 */
#include "qmx_wnd_cmd_target.h"

IMPLEMENT_DYNAMIC(CCmdTarget, CObject)

const QMX_MSGMAP* CCmdTarget::GetThisMessageMap()
{
    static const QMX_MSGMAP_ENTRY entries[] = { { 0, nullptr } };
    static const QMX_MSGMAP messageMap = { nullptr, entries };
    return &messageMap;
}

const QMX_MSGMAP* CCmdTarget::GetMessageMap() const
{
    return GetThisMessageMap();
}

bool CCmdTarget::RouteMessage(UINT nMessage, WPARAM wParam, LPARAM lParam, LRESULT& lResult)
{
    for (const QMX_MSGMAP* pMap = GetMessageMap(); pMap; pMap = pMap->pfnGetBaseMap ? pMap->pfnGetBaseMap() : nullptr)
    {
        // A null handler ends each table. The first match wins, so a derived class's entry hides
        // its base's.
        for (const QMX_MSGMAP_ENTRY* pEntry = pMap->lpEntries; pEntry->pfnHandler; ++pEntry)
        {
            if (pEntry->nMessage == nMessage)
            {
                lResult = pEntry->pfnHandler(this, wParam, lParam);
                return true;
            }
        }
    }
    return false;
}
