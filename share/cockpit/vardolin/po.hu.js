/*
 * Tells cockpit.js that the page is shown in Hungarian: Cockpit's bridge
 * serves this file as the page's po.js when Cockpit's language is
 * Hungarian (Cockpit has no Hungarian of its own). The page's texts
 * themselves come from texts.js.
 */
(function () {
    "use strict";
    cockpit.locale({ "": { "plural-forms": n => n !== 1, language: "hu", "language-direction": "ltr" } });
}());
