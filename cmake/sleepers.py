#!/usr/bin/env python3
"""The functions of the page's module that can reach a sleep, for Asyncify's only-list.

Asyncify by default instruments every function that makes an indirect call, and with C++
exceptions (each call inside a try or before a destructor goes through an invoke_* import) that
is most of the program: a third of the module's size. This reads the module as linked without
Asyncify (wasm-dis text, with names) and follows its calls: a direct call to its callee; an
exceptions' invoke to the table entry its first operand names, or by type where that is not a
constant; an indirect call to every function of its type whose index is taken (a constant in
the code or a word of the data: a vtable, a table of handlers). The C and C++ libraries' own
indirect calls (the new handler, the error categories, printf's writers) never lead back into
the game and are not followed. A function is listed when some call of it reaches a sleeping
import: an EM_ASYNC_JS function of the module's JavaScript, or one of emscripten's own.
Listing too many only costs size; listing too few breaks the page (tests/web plays it).

Usage: sleepers.py MODULE.wat MODULE.js OUT.txt
"""
import re
import sys

# emscripten's own sleeping imports, but fd_sync: the page's files are all in memory (MEMFS, which
# has no syncfs), where its fd_sync wakes at once and never unwinds. A file system that syncs
# (IDBFS) would need it back.
SLEEPING_IMPORTS = re.compile(r'^(__asyncjs__.*|emscripten_sleep|_emval_await|'
                              r'emscripten_scan_registers|_dlopen_js|emscripten_lazy_load_code|'
                              r'emscripten_fiber_swap|emscripten_wget.*|emscripten_idb_.*|'
                              r'SDL_Delay)$')
LETTERS = {'i': 'i32', 'j': 'i64', 'f': 'f32', 'd': 'f64', 'v': None}
# Functions that sleep in any build of the page: the game's delay and its wait for a key, and the
# program's main that runs the game. One missing from the list means this reading of the module
# has gone wrong (wasm-dis writes its text differently from one version to the next): the build
# stops here rather than the page at its first sleep.
KNOWN_SLEEPERS = ('main', 'tavoline::delay(', 'tavoline::getch(')


def unescape(name):
    return re.sub(r'\\([0-9a-f]{2})', lambda m: chr(int(m.group(1), 16)), name)


def signature(header):
    params = tuple(re.findall(r'\(param (?:\$\S+ )?([a-z0-9 ]+)\)', header))
    params = tuple(t for group in params for t in group.split())
    results = tuple(t for group in re.findall(r'\(result ([a-z0-9 ]+)\)', header)
                    for t in group.split())
    return params, results


def typename(name, types):
    """The signature a call_indirect's type stands for: its declaration's (the module's types,
    numbered by newer versions of wasm-dis), or its name's, or None where neither says."""
    if name in types:
        return types[name]
    if not re.fullmatch(r'[a-z0-9_]+_=>_[a-z0-9_]+', name) or re.search(r'_\d+$', name):
        return None
    left, right = name.split('_=>_')
    params = () if left == 'none' else tuple(left.split('_'))
    results = () if right == 'none' else tuple(right.split('_'))
    return params, results


def invokesignature(letters):
    result = LETTERS[letters[0]]
    return tuple(LETTERS[c] for c in letters[1:]), (() if result is None else (result,))


def wordsof(literal):
    """The little-endian 32-bit words at every 4-byte offset of a data segment's bytes."""
    data = bytearray()
    i = 0
    while i < len(literal):
        if literal[i] == '\\':
            if literal[i + 1] in 'tnr"\'\\':
                data.append(ord({'t': '\t', 'n': '\n', 'r': '\r'}.get(literal[i + 1], literal[i + 1])))
                i += 2
            else:
                data.append(int(literal[i + 1:i + 3], 16))
                i += 3
        else:
            data += literal[i].encode('utf-8')
            i += 1
    return {int.from_bytes(data[k:k + 4], 'little') for k in range(0, len(data) - 3)}


def library(name):
    """Whether a function is the C or C++ library's own: its pointers (the new handler, the
    error categories, printf's writers, the exceptions' type info) never lead into the game.
    A template over one of the game's types, or a callable's invoker, counts as the game's."""
    plain = unescape(name)
    return not re.search(r'tavoline|anonymous namespace|__function|__invoke|^main$|^legal|invoke_|'
                         r'dynCall', plain)


def main():
    text = open(sys.argv[1], encoding='utf-8').read().split('\n')
    sigs = {}
    calls = {}
    indirect = {}
    imports = set()
    table = {}
    constants = set()
    current = None
    invokes = []
    types = {}
    for number, line in enumerate(text):
        m = re.match(r' \(type \$(\S+) \(func(.*)\)\)$', line)
        if m:
            types[m.group(1)] = signature(m.group(2))
            continue
        m = re.match(r' \(import "[^"]*" "[^"]*" \(func \$(\S+)(.*)', line)
        if m:
            imports.add(m.group(1))
            continue
        m = re.match(r' \(func \$(\S+)(.*)', line)
        if m:
            current = m.group(1)
            sigs[current] = signature(m.group(2))
            calls[current] = set()
            indirect[current] = set()
            continue
        m = re.match(r' \(elem (?:\$\S+ )?\(i32\.const (\d+)\) (?:func )?(.*)\)$', line)
        if m:
            for k, name in enumerate(m.group(2).split(' ')):
                table[int(m.group(1)) + k] = name[1:]
            continue
        m = re.match(r' \(data (?:\$\S+ )?\(i32\.const \d+\) "(.*)"\)$', line)
        if m:
            constants |= wordsof(m.group(1))
            continue
        if current is None:
            continue
        for callee in re.findall(r'\((?:call|return_call) \$(\S+)', line):
            # An exceptions' invoke with its target as a constant calls exactly that one.
            target = re.match(r'\s*\(i32\.const (\d+)\)$', text[number + 1])
            if re.search(r'invoke_[vijfd]+$', callee) and target:
                invokes.append(number + 1)
                calls[current].add(table.get(int(target.group(1)), callee))
            else:
                calls[current].add(callee)
        for kind in re.findall(r'\((?:call_indirect|return_call_indirect) (?:\$\S+ )?\(type \$(\S+)\)',
                               line):
            indirect[current].add(typename(kind, types))
    # A function can be reached through a pointer only where its index is taken: a constant in
    # code other than an invoke's target, or a word of the data (a vtable, a table of handlers).
    invoked = set(invokes)
    for number, line in enumerate(text):
        if number not in invoked:
            constants |= {int(n) for n in re.findall(r'\(i32\.const (\d+)\)', line)}
    taken = [name for index, name in table.items() if index in constants]
    bytype = {}
    for name in taken:
        bytype.setdefault(sigs.get(name), set()).add(name)
    for name in imports:
        m = re.search(r'invoke_([vijfd]+)$', name)
        calls[name] = bytype.get(invokesignature(m.group(1)), set()) if m else set()
        indirect[name] = set()
    entries = len(table)
    table = set(taken)

    asyncjs = set(re.findall(r'__asyncjs__(\w+)', open(sys.argv[2], encoding='utf-8').read()))
    sleeps = {name for name in imports if SLEEPING_IMPORTS.match(name) or name in asyncjs}
    if not sleeps:
        sys.exit('sleepers.py: the module has no sleeping import')
    callers = {}
    for caller, callees in calls.items():
        for callee in callees:
            callers.setdefault(callee, set()).add(caller)
    typecallers = {}
    for caller, kinds in indirect.items():
        if library(caller):
            continue
        for kind in kinds:
            typecallers.setdefault(kind, set()).add(caller)
    work = list(sleeps)
    while work:
        name = work.pop()
        more = set(callers.get(name, ()))
        if name in table:
            more |= typecallers.get(sigs.get(name), set()) | typecallers.get(None, set())
        for caller in more - sleeps:
            sleeps.add(caller)
            work.append(caller)

    # The wrappers of the exceptions' invokes and of the table's calls with 64-bit arguments
    # (binaryen's legalisation): through them a call with a landing pad reaches whatever function
    # of its type sleeps, and the types of the functions they reach are not always the ones their
    # names spell once optimised. Tiny: always listed.
    sleeps |= {name for name in sigs if re.match(r'legal(func\$invoke|stub\$dynCall)_', name)}
    if any(re.match(r' \(table ', line) for line in text) and not entries:
        sys.exit('sleepers.py: the module has a table of functions but none was read from it')
    listed = {unescape(name) for name in sleeps - imports}
    missing = [known for known in KNOWN_SLEEPERS
               if not any(name == known or (known.endswith('(') and name.startswith(known))
                          for name in listed)]
    if missing:
        sys.exit('sleepers.py: ' + ', '.join(missing) + ' not found to sleep: the module\'s text '
                 'was not read right (another version of wasm-dis?)')
    with open(sys.argv[3], 'w', encoding='utf-8') as out:
        for name in sorted(sleeps - imports):
            plain = unescape(name)
            # Binaryen's list reader joins pieces whose brackets do not balance; a wildcard in
            # place of an operator's bracket keeps each name whole.
            if plain.count('(') != plain.count(')') or plain.count('<') != plain.count('>'):
                plain = re.sub(r'operator(<<|>>|<=|>=|->|<|>|\(\)|\[\])', 'operator*', plain)
            out.write(plain + '\n')


main()
