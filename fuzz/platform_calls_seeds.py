#!/usr/bin/env python3
# Writes the seeds of the platform-call target (fuzz/platform_calls.cpp) into the folder given,
# from what the target itself says of its table (PLATFORM_CALLS_DRAWS=1): for every function it
# calls, one seed of its ordinary call; one per argument, a step for each edge of that argument
# with the others ordinary; and one with every integer argument at each integer edge together (and
# one for the floats), as the platform sweep replays them. The folder's old seeds are removed.
#
# Run as: fuzz/platform_calls_seeds.py build/fuzz/fuzz/fuzz_platform_calls fuzz/corpus/platform_calls
#   --leave-out NAME         no seed calls NAME;
#   --leave-out NAME.PARAM   no seed gives PARAM of NAME an edge (the ordinary call stays);
#   --leave-out NAME.PARAM.N no seed gives PARAM of NAME its edge N.
# (A run that looks for a fault the seeds would hit at once leaves those seeds out.) The target
# reads PLATFORM_CALLS_SKIP from the environment, which leaves functions out before they are called.
import argparse
import os
import re
import struct
import subprocess
import sys

FIRST_EDGE_SELECTOR = 0x80
FIRST_RAW_SELECTOR = 0xF0
ORDINARY = 0x00
INTEGER_CLASSES = ('int', 'unsigned', 'size')
FLOAT_CLASSES = ('float', 'double')


def read_table(binary):
    environment = dict(os.environ, PLATFORM_CALLS_DRAWS='1',
                       ASAN_OPTIONS='allocator_may_return_null=1:detect_leaks=0')
    run = subprocess.run([binary], env=environment, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if run.returncode != 0:
        sys.exit(f'{binary} could not list its calls:\n' + run.stderr[-3000:])
    output = run.stdout
    calls = []
    rounds = {}
    for line in output.splitlines():
        word, rest = line.split(' ', 1)
        if word == 'rounds':
            # The sweep replays every integer (float) argument together at each edge number of the
            # longest list of its classes.
            rounds['integers'], rounds['floats'] = (int(count) for count in rest.split())
        elif word == 'call':
            hash_text, name = rest.split(' ', 1)
            calls.append({'name': name, 'hash': int(hash_text), 'draws': []})
        elif word == 'draw':
            draw_class, edges, parameter = rest.split(' ', 2)
            calls[-1]['draws'].append({'class': draw_class, 'edges': int(edges), 'name': parameter})
    if not calls:
        sys.exit(f'{binary} named no calls')
    return calls, rounds


def step(call, selectors):
    while selectors and selectors[-1] == ORDINARY:
        selectors = selectors[:-1]
    return struct.pack('<HB', call['hash'], len(selectors)) + bytes(selectors)


def edge_selector(edge):
    selector = FIRST_EDGE_SELECTOR + edge
    if selector >= FIRST_RAW_SELECTOR:
        sys.exit(f'edge {edge} lies past the selectors that name edges')
    return selector


def file_name(*parts):
    return '.'.join(re.sub(r'[^A-Za-z0-9_]+', '_', part) for part in parts)


def seeds(call, rounds, left_out):
    """(file name, bytes) for each seed of the call."""
    name, draws = call['name'], call['draws']
    if name in left_out:
        return
    yield file_name(name), step(call, [])
    for index, draw in enumerate(draws):
        if f"{name}.{draw['name']}" in left_out:
            continue
        steps = b''
        for edge in range(draw['edges']):
            if f"{name}.{draw['name']}.{edge}" in left_out:
                continue
            selectors = [ORDINARY] * len(draws)
            selectors[index] = edge_selector(edge)
            steps += step(call, selectors)
        if steps:
            yield file_name(name, str(index), draw['name']), steps
    for classes, label in ((INTEGER_CLASSES, 'integers'), (FLOAT_CLASSES, 'floats')):
        if not any(draw['class'] in classes for draw in draws) or f'{name}.{label}' in left_out:
            continue
        steps = b''
        for edge in range(rounds[label]):
            steps += step(call, [edge_selector(edge) if draw['class'] in classes else ORDINARY for draw in draws])
        yield file_name(name, label), steps


def main():
    parser = argparse.ArgumentParser(description='Writes the platform-call target\'s seeds.')
    parser.add_argument('binary')
    parser.add_argument('folder')
    parser.add_argument('--leave-out', action='append', default=[])
    arguments = parser.parse_args()
    calls, rounds = read_table(arguments.binary)
    os.makedirs(arguments.folder, exist_ok=True)
    for old in os.listdir(arguments.folder):
        os.remove(os.path.join(arguments.folder, old))
    left_out = set(arguments.leave_out)
    count = 0
    for call in calls:
        for name, content in seeds(call, rounds, left_out):
            with open(os.path.join(arguments.folder, name), 'wb') as out:
                out.write(content)
            count += 1
    print(f'{count} seeds for {len(calls)} functions in {arguments.folder}')


if __name__ == '__main__':
    main()
