#!/usr/bin/env python3
# Writes the seeds of the public-call targets (fuzz/public_calls_fuzz.h's input format) into the
# folder given. The target itself says what each function of the table draws
# (PUBLIC_CALLS_DESCRIBE), so the seeds follow the table as it is: for every function a step with
# every argument ordinary, then, on each fixture kind the function takes, a step for each edge and
# each own value (the header's modes, formats, flags, ranges) of each argument alone, and a step
# with every int argument at once at each int edge. A function's steps go into files of its name
# (Name, Name_2, ...), at most STEPS_PER_SEED each; each step leaves room for every argument to take
# an edge in place.
# Run as: fuzz/public_calls_seeds.py build/fuzz/fuzz/fuzz_public_calls_software fuzz/corpus/public_calls
import os
import subprocess
import sys
import tempfile

STEPS_PER_SEED = 32  # The target runs at most 32 steps of an input.
INT_EDGES = 8  # kIntEdges in tests/public_calls/argument_source.h.


def describe(target):
    # One line per function: name, pick, then each draw as class:choices.
    with tempfile.TemporaryDirectory() as folder:
        empty = os.path.join(folder, 'empty')
        os.mkdir(empty)
        out = os.path.join(folder, 'describe.txt')
        subprocess.run([target, '-runs=1', empty], env=dict(os.environ, PUBLIC_CALLS_DESCRIBE=out), check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(out) as lines:
            for line in lines:
                name, pick, *draws = line.split()
                yield name, int(pick), [(d.split(':')[0], int(d.split(':')[1])) for d in draws]


def choices(kind, count):
    # The bytes of each value a draw of the class can be given besides its ordinary one (a zero
    # byte), in the target's grammar.
    if kind == 'null':
        return [bytes([1])]
    if kind == 'kind':
        return []  # Kinds are varied as a whole, see steps().
    if kind == 'index':
        return [bytes([0x80, k]) for k in range(3)] + [bytes([0xA0, k]) for k in range(INT_EDGES)]
    if kind == 'value':
        return [bytes([0x80, k]) for k in range(count)] + [bytes([0xA0, k]) for k in range(INT_EDGES)]
    return [bytes([0x80, k]) for k in range(count)]


def record(pick, arguments):
    # The record keeps room for two bytes per argument (a selector and the choice it names), zero
    # where an argument is ordinary: a mutation that gives an argument an edge then changes bytes
    # in place, leaving the record's length and the steps after it as they were.
    spelled = b''.join(arguments)
    room = max(len(spelled), 2 * len(arguments))
    body = pick.to_bytes(4, 'little') + spelled.ljust(room, b'\0')
    body = body[:255]
    return bytes([len(body)]) + body


def steps(pick, draws):
    kinds = max([count for kind, count in draws if kind == 'kind'], default=1)
    out = []
    for fixture in range(kinds):
        ordinary = [bytes([fixture % count]) if kind == 'kind' else b'\0' for kind, count in draws]
        out.append(record(pick, ordinary))
        for i, (kind, count) in enumerate(draws):
            for value in choices(kind, count):
                out.append(record(pick, ordinary[:i] + [value] + ordinary[i + 1:]))
        ints = [i for i, (kind, _) in enumerate(draws) if kind == 'int']
        for edge in range(INT_EDGES if len(ints) > 1 else 0):
            out.append(record(pick, [bytes([0x80, edge]) if i in ints else a for i, a in enumerate(ordinary)]))
    return out


def main():
    target, folder = sys.argv[1], sys.argv[2]
    os.makedirs(folder, exist_ok=True)
    for old in os.listdir(folder):
        os.remove(os.path.join(folder, old))
    for name, pick, draws in describe(target):
        made = steps(pick, draws)
        for n in range(0, len(made), STEPS_PER_SEED):
            part = '' if n == 0 else f'_{n // STEPS_PER_SEED + 1}'
            with open(os.path.join(folder, name + part), 'wb') as out:
                out.write(b''.join(made[n:n + STEPS_PER_SEED]))


if __name__ == '__main__':
    main()
