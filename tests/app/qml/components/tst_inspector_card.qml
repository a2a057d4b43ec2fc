import QtQuick
import QtTest
import "qrc:/ui/qml/components"

Item {
    id: root
    width: 400
    height: 400

    Component {
        id: cardComponent
        InspectorCard {
            width: 360
            title: "Frame processing"
            property alias body: body
            Rectangle {
                id: body
                implicitWidth: 100
                implicitHeight: 40
            }
        }
    }

    TestCase {
        name: "InspectorCard"
        when: windowShown

        function test_creation_rule_data() {
            return [
                { tag: "collapsible without expansion", collapsible: true, enabled: false, expanded: true, result: false },
                { tag: "collapsible with expansion", collapsible: true, enabled: true, expanded: true, result: true },
                { tag: "not collapsible", collapsible: false, enabled: false, expanded: true, result: true },
                { tag: "collapsed by the owner", collapsible: true, enabled: true, expanded: false, result: false }
            ]
        }

        function test_creation_rule(data) {
            const card = createTemporaryObject(cardComponent, root, {
                collapsible: data.collapsible, expansionEnabled: data.enabled, expanded: data.expanded })
            verify(card !== null)
            compare(card.expanded, data.result)
            compare(card.body.visible, !data.collapsible || data.result)
        }

        function test_disabled_expansion_cannot_expand() {
            const card = createTemporaryObject(cardComponent, root, { collapsible: true, expansionEnabled: false })
            const header = findChild(card, "cardHeader")
            verify(header !== null)
            verify(header.visible)
            mouseClick(header)
            compare(card.expanded, false)
            card.expanded = true
            compare(card.expanded, false)
            compare(card.body.visible, false)
            compare(header.checked, false)
        }

        function test_header_toggles_while_enabled() {
            const card = createTemporaryObject(cardComponent, root, { collapsible: true })
            const header = findChild(card, "cardHeader")
            compare(card.expanded, true)
            mouseClick(header)
            compare(card.expanded, false)
            compare(header.checked, false)
            verify(header.activeFocus)
            compare(card.body.visible, false)
            mouseClick(header)
            compare(card.expanded, true)
            compare(card.body.visible, true)

            // Disabling expansion later collapses the open card.
            card.expansionEnabled = false
            compare(card.expanded, false)
            card.expansionEnabled = true
            compare(card.expanded, false)
            mouseClick(header)
            compare(card.expanded, true)
        }

        function test_collapsed_card_is_shorter() {
            const card = createTemporaryObject(cardComponent, root, { collapsible: true, description: "Details" })
            tryVerify(function() { return card.implicitHeight > card.body.implicitHeight + 24 })
            const open = card.implicitHeight
            card.expanded = false
            // Layouts settle on the next polish.
            tryVerify(function() { return card.implicitHeight < open - card.body.implicitHeight })
        }
    }
}
