#!/usr/bin/gjs
// What the GNOME run asks of the shell, spoken on the session bus (DBUS_SESSION_BUS_ADDRESS):
//   gnome_shell.js eval EXPRESSION        prints the expression's value as JSON (needs --unsafe-mode)
//   gnome_shell.js shot FILE              a picture of the whole screen
//   gnome_shell.js click X,Y|EXPRESSION [CLICKS [GAP_MS]]   moves the pointer to X,Y (or where
//                                         the expression's [x, y] says), clicks the left button
//                                         CLICKS times (default 1), GAP_MS apart (default 100),
//                                         and prints where it clicked
//   gnome_shell.js keys KEYSYM...         presses the keys in order, lets them go in reverse
// Pointer and keys go through a remote desktop session of mutter: a virtual input device of the
// compositor, so the shell and its clients get them as they get a mouse's. The session lives as
// long as this bus connection, hence one process for a whole gesture.
const {Gio, GLib} = imports.gi;

const bus = Gio.DBus.session;
const kShell = 'org.gnome.Shell';
const kRemote = 'org.gnome.Mutter.RemoteDesktop';
const kButtonLeft = 0x110; // BTN_LEFT of linux/input-event-codes.h

function call(dest, path, iface, method, args, replyType) {
    return bus.call_sync(dest, path, iface, method, args ?? null,
        replyType ? new GLib.VariantType(replyType) : null, Gio.DBusCallFlags.NONE, 10000, null);
}

function evaluate(expression) {
    const [ok, result] = call(kShell, '/org/gnome/Shell', kShell, 'Eval',
        new GLib.Variant('(s)', [expression]), '(bs)').deepUnpack();
    if (!ok)
        throw new Error(`the shell could not evaluate ${expression}: ${result}`);
    return result === '' ? null : JSON.parse(result);
}

function pause(ms) {
    GLib.usleep(ms * 1000);
}

function withRemoteSession(act) {
    const [path] = call(kRemote, '/org/gnome/Mutter/RemoteDesktop', kRemote, 'CreateSession',
        null, '(o)').deepUnpack();
    const session = kRemote + '.Session';
    const send = (method, args) => call(kRemote, path, session, method, args);
    send('Start');
    try {
        act(send);
    } finally {
        send('Stop');
    }
}

// The target is "X,Y" or an expression the shell turns into [x, y]. It is asked for once the
// session runs: the shell shows a remote access indicator in the top bar meanwhile, which moves
// the top bar's icons, and an open menu follows its icon.
function click(target, clicks, gapMs) {
    const at = target.match(/^(\d+),(\d+)$/);
    const where = () => (at ? [Number(at[1]), Number(at[2])] : evaluate(target));
    withRemoteSession(send => {
        let [x, y] = [-1, -1];
        for (let tries = 0; tries < 30; ++tries) {
            pause(200);
            const point = where();
            if (point && point[0] === x && point[1] === y)
                break;
            [x, y] = point ?? [-1, -1];
        }
        if (x < 0)
            throw new Error(`nothing to click at ${target}`);
        // Motion without a screen cast is relative only: from where the pointer is now.
        const [fromX, fromY] = evaluate('global.get_pointer().slice(0, 2)');
        send('NotifyPointerMotionRelative', new GLib.Variant('(dd)', [x - fromX, y - fromY]));
        pause(150);
        const [atX, atY] = evaluate('global.get_pointer().slice(0, 2)');
        if (atX !== x || atY !== y)
            throw new Error(`the pointer went to ${atX},${atY}, not ${x},${y}`);
        for (let i = 0; i < clicks; ++i) {
            if (i > 0)
                pause(gapMs);
            send('NotifyPointerButton', new GLib.Variant('(ib)', [kButtonLeft, true]));
            pause(30);
            send('NotifyPointerButton', new GLib.Variant('(ib)', [kButtonLeft, false]));
        }
        pause(100);
        print(`${x} ${y}`);
    });
}

function keys(keysyms) {
    withRemoteSession(send => {
        for (const keysym of keysyms)
            send('NotifyKeyboardKeysym', new GLib.Variant('(ub)', [keysym, true]));
        pause(50);
        for (const keysym of [...keysyms].reverse())
            send('NotifyKeyboardKeysym', new GLib.Variant('(ub)', [keysym, false]));
        pause(100);
    });
}

function shot(file) {
    const [ok, written] = call(kShell, '/org/gnome/Shell/Screenshot', kShell + '.Screenshot',
        'Screenshot', new GLib.Variant('(bbs)', [false, false, file]), '(bs)').deepUnpack();
    if (!ok)
        throw new Error(`no picture written to ${written}`);
}

const [command, ...args] = ARGV;
try {
    if (command === 'eval' && args.length === 1)
        print(JSON.stringify(evaluate(args[0])));
    else if (command === 'shot' && args.length === 1)
        shot(args[0]);
    else if (command === 'click' && args.length >= 1)
        click(args[0], Number(args[1] ?? 1), Number(args[2] ?? 100));
    else if (command === 'keys' && args.length >= 1)
        keys(args.map(Number));
    else
        throw new Error('usage: gnome_shell.js eval EXPR | shot FILE | click X,Y|EXPR [N [MS]] | keys K...');
} catch (e) {
    printerr(`gnome_shell.js ${command}: ${e.message}`);
    imports.system.exit(1);
}
